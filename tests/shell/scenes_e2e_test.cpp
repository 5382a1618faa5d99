#include <gtest/gtest.h>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages and a synthetic game installation: an agent loadout is
// saved twice under one name (the second time as a copy), and on the Scene page it is prepared from
// the game files, edited, undone, played and saved into the favourites.
TEST(ScenesEndToEndTest, SavedLoadoutBecomesAPlayableSavedSceneFromTheLocalGameFiles) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes("scenes e2e", "scenes_webdriver.py",
                                {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                 std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game"});
}

}  // namespace
}  // namespace velmora
