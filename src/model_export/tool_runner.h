#pragma once
// Runs one outside program (Blender, c4dpy) for an export session, without the user's Python
// environment, and watches it: output into a log
// in the work folder, a progress file turned into counts, cancellation, a time limit, c4dpy's
// first-run prompt, and the log's tail as diagnostics.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model_export/operations.h"
#include "platform/result.h"

namespace velmora::model_export {

// What c4dpy prints when it waits at the console on its first start.
inline constexpr std::string_view c4dpy_first_run_prompt = "Please enter your Maxon Account";

inline constexpr std::size_t tool_diagnostics_size = 65'536;

struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

struct ToolProgress {
  std::filesystem::path file;
  std::function<void(std::uint64_t)> report;  // called with each larger count
};

struct ToolOutcome {
  std::string diagnostics;  // the log's last 64 KiB, invalid UTF-8 as U+FFFD
  bool success = false;     // exit code 0
};

Status check_not_cancelled(const ExportSession& session);

// The count a tool wrote into its progress file: trimmed, optional "+", digits only, no overflow.
std::optional<std::uint64_t> read_progress_count(std::string_view text);

Result<ToolOutcome> run_export_tool(const ExportSession& session, const ToolCommand& command,
                                    std::string_view tool_name, std::uint64_t time_limit_seconds,
                                    const std::optional<ToolProgress>& progress);

}  // namespace velmora::model_export
