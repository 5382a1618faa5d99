#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_signer.h"
#include "support/webdriver_script.h"

namespace velmora {
namespace {

using testing::on_path;
using testing::run_webdriver_script;

// Starts its own Xvfb and WebKitWebDriver, drives both windows of the program, invokes
// commands from the pages and ends the program by closing the start-up window.
void run_scenario(const std::string& program, bool channels) {
  const auto work = std::filesystem::temp_directory_path() /
                    ("velmora-e2e-" + std::to_string(::getpid()) + (channels ? "-host" : "-program"));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::vector<std::string> args = {program, std::string(VELMORA_SOURCE_DIR) + "/tests/shell/e2e_pages", work.string()};
  if (channels) args.push_back("--channels");
  auto result = run_webdriver_script("e2e_webdriver.py", args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "e2e passed\n") << result.err;
  std::filesystem::remove_all(work);
}

TEST(WindowedEndToEndTest, PagesReachTheBackEndAndClosingStartupEndsTheProgram) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  run_scenario(std::string(VELMORA_BINARY_DIR) + "/src/velmora", false);
}

TEST(WindowedEndToEndTest, ChannelMessagesReachThePageInOrder) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  run_scenario(std::string(VELMORA_BINARY_DIR) + "/tests/velmora_e2e_host", true);
}

// The real program with its carried pages: start-up hand-over and early close, page policy,
// main window size across two starts, and the updater against a loopback release server.
TEST(WindowedEndToEndTest, StartupHandOverWindowSizeAndUpdaterOfTheCarriedPages) {
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto work = std::filesystem::temp_directory_path() / ("velmora-e2e-" + std::to_string(::getpid()) + "-startup");
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work / "update");
  // The release: a small program signed by a key made for this run.
  updater::TestSigner signer("e2e-key1");
  std::ifstream in("/usr/bin/false", std::ios::binary);
  std::ostringstream package;
  package << in.rdbuf();
  std::ofstream(work / "update" / "package", std::ios::binary) << package.str();
  std::ofstream(work / "update" / "package.sig") << updater::encode_base64(signer.signature_file(package.str()));
  std::ofstream(work / "update" / "public-key") << updater::encode_base64(signer.public_key_text());

  auto result =
      run_webdriver_script("startup_e2e.py", {std::string(VELMORA_BINARY_DIR) + "/src/velmora", work.string()});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "startup e2e passed\n") << result.err;
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
