#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_process.h"
#include "support/test_signer.h"

namespace velmora {
namespace {

bool on_path(const std::string& name) {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts its own Xvfb and WebKitWebDriver, drives both windows of the program, invokes
// commands from the pages and ends the program by closing the start-up window.
void run_scenario(const std::string& program, bool channels) {
    const auto work = std::filesystem::temp_directory_path() /
                      ("velmora-e2e-" + std::to_string(::getpid()) + (channels ? "-host" : "-program"));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::vector<std::string> argv = {"/usr/bin/env", "python3",
                                     std::string(VELMORA_SOURCE_DIR) + "/tests/shell/e2e_webdriver.py", program,
                                     std::string(VELMORA_SOURCE_DIR) + "/tests/shell/e2e_pages", work.string()};
    if (channels) argv.push_back("--channels");
    // Sanitizer builds: the window system's libraries keep caches until the process ends.
    const std::string lsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/lsan-system-libraries.supp:print_suppressions=0";
    const std::string tsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/tsan-system-libraries.supp:detect_deadlocks=0";
    auto result = testing::run_process(argv, {{"LSAN_OPTIONS", lsan}, {"TSAN_OPTIONS", tsan}},
                                       {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PAGES_DIR"});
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

    const std::string lsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/lsan-system-libraries.supp:print_suppressions=0";
    const std::string tsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/tsan-system-libraries.supp:detect_deadlocks=0";
    auto result = testing::run_process(
        {"/usr/bin/env", "python3", std::string(VELMORA_SOURCE_DIR) + "/tests/shell/startup_e2e.py",
         std::string(VELMORA_BINARY_DIR) + "/src/velmora", work.string()},
        {{"LSAN_OPTIONS", lsan}, {"TSAN_OPTIONS", tsan}}, {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PAGES_DIR"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "startup e2e passed\n") << result.err;
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
