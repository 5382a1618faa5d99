#include <gtest/gtest.h>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages and a synthetic game installation: a catalogue weapon
// is built from the game files and shown with the badge "Local"; a failed build shows the back
// end's text and "Retry" builds again.
TEST(StudioEndToEndTest, CatalogueWeaponComesFromTheLocalGameFilesAndRetryPreparesAgain) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes("studio e2e", "studio_webdriver.py",
                                {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                 std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game"});
}

// Gloves open in the first-person view, prepared once with their own indexes and offering Inspect
// but no Draw; an agent armed with a rifle lists its library, plays the rifle's menu idle clip and
// keeps its model across first person.
TEST(StudioEndToEndTest, GlovesInFirstPersonAndAnAgentsDefaultClipFromTheLocalGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes("animation e2e", "animation_webdriver.py",
                                {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                 std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game"},
                                {"--library"});
}

}  // namespace
}  // namespace velmora
