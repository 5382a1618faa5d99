#include <gtest/gtest.h>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages and a synthetic game installation: a sticker placed on
// the weapon with a click and a charm at a random point are built from the game files, kept in the
// workspace, and built again after a reload without asking the decompiler again.
TEST(AccessoriesEndToEndTest, StickerAndCharmFromTheLocalGameFilesSurviveAReloadFromTheCache) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::expect_script_passes("accessories e2e", "accessories_webdriver.py",
                                {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                 std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game"});
}

}  // namespace
}  // namespace velmora
