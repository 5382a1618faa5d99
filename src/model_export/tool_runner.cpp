#include "model_export/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "export_tools/tool_environment.h"
#include "model_export/export_files.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::model_export {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto poll_interval = std::chrono::milliseconds(100);
constexpr std::size_t prompt_window = 16'384;
constexpr const char* timeout_program = "/usr/bin/timeout";
// Our own limit comes first and answers its text; timeout's is for when we are gone.
constexpr std::uint64_t timeout_margin_seconds = 2;

constexpr const char* stopped_text_tail =
    " stopped responding and was stopped. Try again, or export GLB/GLTF. "
    "With Cinema 4D, run c4dpy once by itself first, or turn off creating a .c4d project.";
constexpr const char* first_run_text =
    "Cinema 4D's command-line tool (c4dpy) must be opened once by itself before it can build projects. "
    "Choose another installed Cinema 4D version or turn off creating a .c4d project, or run the DAE importer "
    "script inside Cinema 4D instead.";

// The last `size` bytes of the log (all of it when shorter), decoded with replacement.
Result<std::string> log_tail(const std::filesystem::path& log, std::size_t size) {
  platform::UniqueFd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return fail(platform::system_message(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::system_message(errno));
  const auto length = static_cast<std::size_t>(info.st_size);
  const std::size_t start = length > size ? length - size : 0;
  std::string bytes(length - start, '\0');
  const ssize_t count = platform::read_full_at(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(start));
  if (count < 0) return fail(platform::system_message(errno));
  bytes.resize(static_cast<std::size_t>(count));
  return platform::utf8_lossy(bytes);
}

bool shows_first_run_prompt(const std::filesystem::path& log) {
  auto tail = log_tail(log, prompt_window);
  return tail && tail->find(c4dpy_first_run_prompt) != std::string::npos;
}

// The tool and everything it starts must end with the program, and within the time limit even when
// nobody is left to watch it. The tool therefore runs under coreutils' timeout, which leads the
// tool's process group: when the thread that runs the tool ends (the program killed), timeout gets
// SIGALRM as its parent-death signal, takes it for its own expiry, and kills the whole group, as it
// does when its timer runs out a little after ours.
Result<platform::ProcessSpec> guarded_tool(const ToolCommand& command, std::uint64_t time_limit_seconds) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
  if (ec) return fail(platform::system_message(ec.value()));
  // timeout would only log a missing program; the user is told the system's text as before.
  if (::access(program.c_str(), X_OK) != 0) return fail(platform::system_message(errno));
  platform::ProcessSpec spec;
  spec.end_with_parent = true;
  spec.environment = export_tools::tool_environment(program);
  if (::access(timeout_program, X_OK) != 0) {
    // Without coreutils the tool itself still ends with the program.
    spec.program = program;
    spec.arguments = command.arguments;
    return spec;
  }
  spec.program = timeout_program;
  spec.parent_death_signal = SIGALRM;
  spec.arguments = {"--signal=KILL", std::to_string(time_limit_seconds + timeout_margin_seconds), program.string()};
  spec.arguments.insert(spec.arguments.end(), command.arguments.begin(), command.arguments.end());
  return spec;
}

bool cancelled(const ExportSession& session) { return session.cancel->load() == CancelState::cancelled; }

}  // namespace

Status check_not_cancelled(const ExportSession& session) {
  if (cancelled(session)) return fail(export_cancelled_text);
  return {};
}

std::optional<std::uint64_t> read_progress_count(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  std::string_view digits = platform::trim_unicode_whitespace(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  return count;
}

Result<ToolOutcome> run_export_tool(const ExportSession& session, const ToolCommand& command,
                                    std::string_view tool_name, std::uint64_t time_limit_seconds,
                                    const std::optional<ToolProgress>& progress) {
  if (auto not_cancelled = check_not_cancelled(session); !not_cancelled) return fail(std::move(not_cancelled.error()));
  const auto log = session.work_dir / (std::string(tool_name) + "-process.log");
  platform::UniqueFd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!log_fd.valid()) return fail(platform::system_message(errno));

  auto spec = guarded_tool(command, time_limit_seconds);
  if (!spec) return fail(std::move(spec.error()));
  spec->output_fd = log_fd.get();
  auto child = platform::spawn_process(*spec);
  if (!child) return fail(std::move(child.error()));
  log_fd.reset();

  const bool watch_prompt = tool_name == "Cinema4D";
  const auto start = Clock::now();
  auto last_prompt_check = start;
  std::uint64_t reported = 0;
  for (;;) {
    if (progress) {
      if (auto text = read_export_file(progress->file)) {
        const auto count = read_progress_count(*text);
        if (count && *count > reported) {
          reported = *count;
          progress->report(*count);
        }
      }
    }
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    if (cancelled(session) || static_cast<std::uint64_t>(elapsed) >= time_limit_seconds) {
      child->kill_and_wait();
      if (cancelled(session)) return fail(export_cancelled_text);
      return fail(std::string(tool_name) + stopped_text_tail);
    }
    if (watch_prompt && now - last_prompt_check >= std::chrono::seconds(1)) {
      last_prompt_check = now;
      if (shows_first_run_prompt(log)) {
        child->kill_and_wait();
        return fail(first_run_text);
      }
    }
    auto status = child->try_wait();
    if (!status) {
      child->kill_and_wait();
      return fail(std::move(status.error()));
    }
    if (*status) {
      if (auto not_cancelled = check_not_cancelled(session); !not_cancelled)
        return fail(std::move(not_cancelled.error()));
      auto diagnostics = log_tail(log, tool_diagnostics_size);
      if (!diagnostics) return fail(std::move(diagnostics.error()));
      return ToolOutcome{std::move(*diagnostics), (*status)->code == 0 && !(*status)->signaled};
    }
    // Wakes early when the tool ends.
    (void)child->wait_for_end(poll_interval);
  }
}

}  // namespace velmora::model_export
