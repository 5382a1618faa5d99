#include <gtest/gtest.h>

#include <iostream>

#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;

// The real program with its carried pages: a screenshot of the demo knife is saved through the
// native dialog, the knife is exported as a GLB that passes the glTF validator, and an export
// cancelled while its models are prepared leaves no work folder.
TEST(ExportEndToEndTest, ScreenshotExportAndCancelInTheRealProgram) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto result =
      testing::expect_script_passes("export e2e", "export_webdriver.py",
                                    {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                                     std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game",
                                     std::string(VELMORA_SOURCE_DIR) + "/tools/validate-glb.mjs"});
  std::cerr << result.err;  // the measured times
}

}  // namespace
}  // namespace velmora
