#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages and a synthetic game installation: a catalogue weapon
// is built from the game files and shown with the badge "Local"; a failed build shows the back
// end's text and "Retry" builds again.
TEST(StudioEndToEndTest, CatalogueWeaponComesFromTheLocalGameFilesAndRetryPreparesAgain) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto work = std::filesystem::temp_directory_path() / ("velmora-studio-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  auto result = testing::run_webdriver_script(
      "studio_webdriver.py", {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                              std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game", work.string()});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "studio e2e passed\n") << result.err;
  std::filesystem::remove_all(work);
}

// Gloves open in the first-person view, prepared once with their own indexes and offering Inspect
// but no Draw; an agent armed with a rifle lists its library, plays the rifle's menu idle clip and
// keeps its model across first person.
TEST(StudioEndToEndTest, GlovesInFirstPersonAndAnAgentsDefaultClipFromTheLocalGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto work = std::filesystem::temp_directory_path() / ("velmora-animation-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  auto result = testing::run_webdriver_script(
      "animation_webdriver.py",
      {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
       std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game", work.string(), "--library"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "animation e2e passed\n") << result.err;
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
