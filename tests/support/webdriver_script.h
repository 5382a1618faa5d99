#pragma once
// Runs one of the end-to-end WebDriver scripts of tests/shell/ in its own process.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace velmora::testing {

inline bool on_path(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');)
    if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

// `script` is a file name in tests/shell/. The QA variables of the caller are cleared (each script
// sets its own); sanitizer builds get the suppressions for the window system's libraries, which keep
// caches until the process ends.
inline ProcessResult run_webdriver_script(const std::string& script, const std::vector<std::string>& args) {
  const std::string shell_tests = std::string(VELMORA_SOURCE_DIR) + "/tests/shell/";
  std::vector<std::string> argv = {"/usr/bin/env", "python3", shell_tests + script};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string lsan = "suppressions=" + shell_tests + "lsan-system-libraries.supp:print_suppressions=0";
  const std::string tsan = "suppressions=" + shell_tests + "tsan-system-libraries.supp:detect_deadlocks=0";
  return run_process(argv, {{"LSAN_OPTIONS", lsan}, {"TSAN_OPTIONS", tsan}},
                     {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PAGES_DIR"});
}

}  // namespace velmora::testing
