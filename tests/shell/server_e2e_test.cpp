#include <gtest/gtest.h>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with no game installation and a published tree over loopback HTTPS: the
// catalogue narrowed to what the server holds, a weapon and the weapon without finish built on the
// server road with the badge "Server", the model source's connection check, and the caches serving
// once the server is gone.
TEST(ServerEndToEndTest, PublishedItemsOpenFromTheServerAndAgainFromTheCachesWhenItStops) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const std::string bin = VELMORA_BINARY_DIR;
  testing::expect_script_passes("server e2e", "server_webdriver.py",
                                {bin + "/src/velmora", bin + "/tools/fake-game/velmora-fake-game",
                                 bin + "/tools/fake-server-tree/velmora-fake-server-tree"});
}

}  // namespace
}  // namespace velmora
