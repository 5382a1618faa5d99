#pragma once
// The process entry: choice of the run mode, the headless modes' argument checks and
// exit codes, and the windowed start.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "headless_export/headless_export.h"
#include "platform/result.h"
#include "platform/unicode.h"
#include "shell/shell_config.h"

namespace velmora::app {

enum class RunMode { ComponentExport, PlanExport, Windowed };

inline constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

// Only the first argument selects a mode, compared exactly; the component flag is tested first.
RunMode choose_run_mode(const std::vector<std::string>& args);

// The whole program after the arguments were collected; gives back the exit code.
int run_program(const std::vector<std::string>& args);

// The component export mode; `args` starts with its flag.
int run_component_export(const std::vector<std::string>& args);

using platform::is_valid_utf8;

// Builds the application configuration on a thread with an 8 MiB stack and waits for it.
Result<shell::ShellConfig> build_config_on_thread(std::function<shell::ShellConfig()> build);

}  // namespace velmora::app
