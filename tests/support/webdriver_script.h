#pragma once
// Runs one of the end-to-end WebDriver scripts of tests/shell/ in its own process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
// caches until the process ends and are built without the type information UBSan checks.
inline ProcessResult run_webdriver_script(const std::string& script, const std::vector<std::string>& args) {
  const std::string shell_tests = std::string(VELMORA_SOURCE_DIR) + "/tests/shell/";
  std::vector<std::string> argv = {"/usr/bin/env", "python3", shell_tests + script};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string lsan = "suppressions=" + shell_tests + "lsan-system-libraries.supp:print_suppressions=0";
  const std::string tsan = "suppressions=" + shell_tests + "tsan-system-libraries.supp:detect_deadlocks=0";
  const std::string ubsan = "suppressions=" + shell_tests + "ubsan-system-libraries.supp";
  return run_process(argv, {{"LSAN_OPTIONS", lsan}, {"TSAN_OPTIONS", tsan}, {"UBSAN_OPTIONS", ubsan}},
                     {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PAGES_DIR"});
}

// Runs `script` with `args`, a fresh work folder of its own and `after`, and expects it to pass:
// exit status 0 and "<name> passed" as its only output. The folder stays when the run fails: the
// script leaves its screenshot and the program's error stream there.
inline ProcessResult expect_script_passes(const std::string& name, const std::string& script,
                                          std::vector<std::string> args, const std::vector<std::string>& after = {}) {
  std::string folder = "velmora-" + name + "-" + std::to_string(::getpid());
  std::replace(folder.begin(), folder.end(), ' ', '-');
  const auto work = std::filesystem::temp_directory_path() / folder;
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  args.push_back(work.string());
  args.insert(args.end(), after.begin(), after.end());
  auto result = run_webdriver_script(script, args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, name + " passed\n") << result.err;
  if (result.exit_code == 0) std::filesystem::remove_all(work);
  return result;
}

}  // namespace velmora::testing
