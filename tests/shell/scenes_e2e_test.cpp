#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages and a synthetic game installation: an agent loadout is
// saved twice under one name (the second time as a copy), and on the Scene page it is prepared from
// the game files, edited, undone, played and saved into the favourites.
TEST(ScenesEndToEndTest, SavedLoadoutBecomesAPlayableSavedSceneFromTheLocalGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto work = std::filesystem::temp_directory_path() / ("velmora-scenes-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  auto result = testing::run_webdriver_script(
      "scenes_webdriver.py", {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                              std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game", work.string()});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "scenes e2e passed\n") << result.err;
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
