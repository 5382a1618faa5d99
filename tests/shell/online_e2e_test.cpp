#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/studio_server.h"
#include "support/test_ca.h"
#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program started with a hand-off link on its command line and a loopback studio service:
// the main page receives the scene with one consume request, acknowledges it and says so; a share
// code of a newer format asks for an update.
TEST(OnlineEndToEndTest, SceneFromTheBrowserStudioIsReceivedOnceAndAcknowledged) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto certificates =
      std::filesystem::temp_directory_path() / ("velmora-online-e2e-ca-" + std::to_string(::getpid()));
  testing::TestCa ca(certificates);
  testing::StudioServer studio(ca.server);
  studio.answer("POST", "/velmora/studio-api/handoff/consume",
                {200, R"({"version":1,"kind":"scene","scene":{"version":1,"id":"sent-id","name":"Beach day",)"
                      R"("duration":12,"actors":[]}})"});
  const std::string token(64, 'c');

  testing::expect_script_passes("online e2e", "online_webdriver.py", {std::string(VELMORA_BINARY_DIR) + "/src/velmora"},
                                {studio.server(), ca.ca_file.string(), token});
  EXPECT_EQ(studio.count("POST", "/velmora/studio-api/handoff/consume"), 1u);
  for (const auto& request : studio.requests()) {
    if (request.path == "/velmora/studio-api/handoff/consume") {
      EXPECT_EQ(request.body, R"({"token":")" + token + R"("})");
    }
  }
  std::filesystem::remove_all(certificates);
}

}  // namespace
}  // namespace velmora
