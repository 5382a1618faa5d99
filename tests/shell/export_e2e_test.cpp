#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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
  const auto work = std::filesystem::temp_directory_path() / ("velmora-export-e2e-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  auto result = testing::run_webdriver_script(
      "export_webdriver.py", {std::string(VELMORA_BINARY_DIR) + "/src/velmora",
                              std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game",
                              std::string(VELMORA_SOURCE_DIR) + "/tools/validate-glb.mjs", work.string()});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "export e2e passed\n") << result.err;
  std::cerr << result.err;
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
