#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/run_process.h"

namespace velmora {
namespace {

bool on_path(const std::string& name) {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// The real program with its carried pages and a synthetic game installation: a catalogue weapon
// is built from the game files and shown with the badge "Local"; a failed build shows the back
// end's text and "Retry" builds again.
TEST(StudioEndToEndTest, CatalogueWeaponComesFromTheLocalGameFilesAndRetryPreparesAgain) {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const auto work = std::filesystem::temp_directory_path() / ("velmora-studio-e2e-" + std::to_string(::getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const std::string lsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/lsan-system-libraries.supp:print_suppressions=0";
    const std::string tsan = "suppressions=" + std::string(VELMORA_SOURCE_DIR) +
                             "/tests/shell/tsan-system-libraries.supp:detect_deadlocks=0";
    auto result = testing::run_process(
        {"/usr/bin/env", "python3", std::string(VELMORA_SOURCE_DIR) + "/tests/shell/studio_webdriver.py",
         std::string(VELMORA_BINARY_DIR) + "/src/velmora", std::string(VELMORA_BINARY_DIR) + "/tools/fake-game/velmora-fake-game",
         work.string()},
        {{"LSAN_OPTIONS", lsan}, {"TSAN_OPTIONS", tsan}}, {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PAGES_DIR"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "studio e2e passed\n") << result.err;
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace velmora
