#include <gtest/gtest.h>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program started as `make run` starts it without a game installation: the demo on the
// synthetic installation, on the local game files from its first start, shows the catalogue with
// its item count; a catalogue weapon is built from the game files and shown with the badge
// "Local", and the weapon without finish as its model with one body; a failed build shows the back
// end's text and "Retry" builds again. The catalogue and the weapon are kept as
// make-run-catalogue.png and make-run-weapon.png in the tests' folder.
TEST(StudioEndToEndTest, MakeRunDemoShowsTheCatalogueAndAWeaponFromTheSyntheticGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes(
      "studio e2e", "studio_webdriver.py",
      {std::string(VELMORA_SOURCE_DIR) + "/tools/run/run.sh", std::string(VELMORA_BINARY_DIR)},
      {"--screenshots", std::string(VELMORA_BINARY_DIR) + "/tests"});
}

// Gloves open in first person after one preparation with their own indexes: a transparent
// screenshot of the view is drawn on, and the glove inspect changes its outline; a rifle is then
// held with its clips and drawn. An agent armed with a rifle lists its library, plays the rifle's
// menu idle clip and keeps its model across first person.
TEST(StudioEndToEndTest, GlovesInspectedAndARifleHeldInFirstPersonAndAnAgentsDefaultClipFromTheLocalGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes("animation e2e", "animation_webdriver.py",
                                {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                 std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game"},
                                {"--library"});
}

}  // namespace
}  // namespace velmora
