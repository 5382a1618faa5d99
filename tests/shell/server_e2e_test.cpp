#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with no game installation and a published tree over loopback HTTPS: the
// catalogue narrowed to what the server holds, a weapon built on the server road with the badge
// "Server", the model source's connection check, and the caches serving once the server is gone.
TEST(ServerEndToEndTest, PublishedItemsOpenFromTheServerAndAgainFromTheCachesWhenItStops) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto work = std::filesystem::temp_directory_path() / ("velmora-server-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string bin = VELMORA_BINARY_DIR;
  auto result = testing::run_webdriver_script(
      "server_webdriver.py", {bin + "/src/velmora", bin + "/tools/fake-game/velmora-fake-game",
                              bin + "/tools/fake-server-tree/velmora-fake-server-tree", work.string()});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "server e2e passed\n") << result.err;
  if (result.exit_code == 0) std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
