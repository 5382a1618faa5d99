/*
 * Checks one Blender by running it headless with the probe expression and reading back its
 * capability report. probe_blender checks the path, makes a private temporary folder holding an
 * exclusively created log, and starts Blender with standard output going to that log and errors
 * discarded. It then polls the child until it ends or the limit runs out. After a clean exit,
 * read_probe_log checks the log's size and encoding, and parse_blender_probe finds the tagged line
 * and parses its JSON into a Probe. Once the LogFile exists, its destructor removes the log and
 * its folder on whichever return is taken.
 */
#include "export_tools/blender_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "export_tools/blender_imports.h"
#include "export_tools/tool_environment.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"
#include "records/record_io.h"

namespace velmora::export_tools {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This is the longest single wait between checks of the child, and also the sleep used when
// wait_for_end returns false.
constexpr std::chrono::milliseconds poll_interval{75};
constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";

// This is appended directly after blender_imports, so the imports and this print form one Python
// statement line. Each flag is true when Blender has the named operator.
constexpr const char* probe_report =
    "; print('VELMORA_EXPORT_TOOLS ' + json.dumps({"
    "'version': bpy.app.version_string, "
    "'gltf': 'gltf' in dir(bpy.ops.import_scene), "
    "'fbx': 'fbx' in dir(bpy.ops.export_scene), "
    "'dae': 'collada_export' in dir(bpy.ops.wm)}))";

// These are the fields of the JSON report. All four are required, so a report that lacks one fails
// to parse and gives invalid_report_text.
struct Probe {
  std::string version;
  bool gltf = false;
  bool fbx = false;
  bool dae = false;
};
inline auto record_declaration(const Probe*) {
  using namespace records::declare;
  using R = Probe;
  return record<R>("Probe", required("version", &R::version), required("gltf", &R::gltf), required("fbx", &R::fbx),
                   required("dae", &R::dae));
}

// Folder names and log names both draw from this counter, so each name in the process gets a value
// that is not reused.
std::atomic<std::uint64_t> probe_counter{0};

// A probe folder is named after its process id, the time and a counter.
constexpr const char* folder_prefix = "velmora-probe-";
constexpr int folder_name_numbers = 2;

// A fixed log name in a shared temporary folder could be taken by another user first; a folder of
// our own cannot. One per probe, so that each probe can remove its own; named after our process, so
// that the next probe removes the folders of one that was killed.
Result<fs::path> make_log_folder() {
  // TMPDIR is used only when it is set, non-empty and absolute; otherwise the base is /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  fs::path base = tmpdir && *tmpdir && fs::path(tmpdir).is_absolute() ? fs::path(tmpdir) : fs::path("/tmp");
  // If the base folder cannot be opened, the stale cleanup is skipped but the new folder is still
  // attempted.
  if (platform::UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid())
    platform::remove_stale_entries_at(folder.get(), folder_prefix, folder_name_numbers);
  const fs::path path =
      base / (platform::staging_name(folder_prefix) + "-" + std::to_string(probe_counter.fetch_add(1)));
  // mkdir fails when the name already exists, so a folder someone else created first is never
  // taken over. Mode 0700 keeps the folder private to this user.
  if (::mkdir(path.c_str(), 0700) != 0) return fail(platform::system_error_text(errno));
  return path;
}

// Removes the log and its folder whatever the probe's outcome.
struct LogFile {
  fs::path folder;
  fs::path path;
  platform::UniqueFd fd;
  // The descriptor is closed first and the log unlinked before rmdir, because rmdir only removes
  // an empty folder. An empty path marks a step that was never reached.
  ~LogFile() {
    fd.reset();
    if (!path.empty()) ::unlink(path.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

Result<ExportTool> read_probe_log(const LogFile& log, const std::string& display) {
  struct stat info {};
  if (::fstat(log.fd.get(), &info) != 0) return fail(platform::system_error_text(errno));
  // The size is checked before reading, so a log larger than max_probe_log_bytes (1 MiB) is
  // refused without being loaded.
  if (static_cast<std::uint64_t>(info.st_size) > max_probe_log_bytes) return fail(too_much_output_text);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  // This reads from offset 0 through the same descriptor Blender wrote to. A short read trims the
  // string to what was actually read.
  const ssize_t read = platform::read_full_at(log.fd.get(), text.data(), text.size(), 0);
  if (read < 0) return fail(platform::system_error_text(errno));
  text.resize(static_cast<std::size_t>(read));
  // Text that is not valid UTF-8 is refused before parsing.
  if (!platform::is_valid_utf8(text)) return fail(invalid_utf8_text);
  return parse_blender_probe(display, text);
}

}  // namespace

std::string probe_expression() { return std::string(blender_imports) + probe_report; }

Result<ExportTool> parse_blender_probe(const std::string& display_path, std::string_view log) {
  std::optional<std::string_view> tagged;
  // Using start <= size means the last line is also examined when it has no newline. For example,
  // "x\r\nVELMORA_EXPORT_TOOLS {...}" gives the line "x", then the tagged line.
  for (std::size_t start = 0; start <= log.size();) {
    const std::size_t end = log.find('\n', start);
    std::string_view line = log.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The carriage return is stripped only from lines that end in a newline; a last line without
    // one keeps it.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(probe_tag)) {
      // Only the first tagged line counts; any later ones are ignored.
      tagged = line.substr(probe_tag.size());
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!tagged) return fail(no_report_text);
  auto probe = records::read_text<Probe>(*tagged);
  if (!probe) return fail(invalid_report_text);
  // The glTF importer is required, while the FBX and DAE flags are passed on as found.
  if (!probe->gltf) return fail(no_gltf_text);
  return ExportTool{display_path, probe->version, probe->fbx, probe->dae};
}

Result<ExportTool> probe_blender(const fs::path& path, std::chrono::milliseconds limit) {
  std::error_code ec;
  // The file name must be exactly "blender" in any ASCII case. For example, /opt/x/Blender passes,
  // while /opt/x/blender-4.5 fails.
  if (!path.is_absolute() || !platform::ascii_equal_ignoring_case(path.filename().native(), "blender") ||
      !fs::is_regular_file(path, ec))
    return fail(choose_blender_text);
  // The canonical path, with links resolved, is both the program that runs and the source of the
  // path shown in the report.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(platform::system_error_text(ec.value()));
  const std::string display = platform::utf8_lossy(canonical.native());

  LogFile log;
  auto folder = make_log_folder();
  if (!folder) return fail(std::move(folder.error()));
  log.folder = *folder;
  // The log name adds the process id and a fresh counter value. With O_EXCL and O_NOFOLLOW, open
  // fails if a file or a symbolic link already has that name.
  const fs::path log_path = *folder / ("velmora-blender-probe-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(probe_counter.fetch_add(1)) + ".log");
  log.fd.reset(::open(log_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!log.fd.valid()) return fail(platform::system_error_text(errno));
  log.path = log_path;
  // Standard error goes to /dev/null, so only standard output reaches the log that gets parsed.
  platform::UniqueFd null_output(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_output.valid()) return fail(platform::system_error_text(errno));

  platform::ProcessSpec spec;
  // The real bytes of the path: its display form may have lost some.
  spec.program = canonical;
  // Factory startup and disabled autoexec keep user settings and scripts out of the check. The
  // Python exit code option makes a failing expression, such as a missing import, end Blender with
  // a non-zero code.
  spec.arguments = {"--background",  "--factory-startup", "--disable-autoexec", "--python-exit-code", "1",
                    "--python-expr", probe_expression()};
  spec.output_fd = log.fd.get();
  spec.error_fd = null_output.get();
  spec.end_with_parent = true;
  spec.environment = tool_environment(canonical);
  auto child = platform::spawn_process(spec);
  // The spawn error's detail is dropped in favour of start_failed_text.
  if (!child) return fail(start_failed_text);

  const auto started = Clock::now();
  for (;;) {
    // try_wait returns one of three things: an error, nothing while the child still runs, or its
    // exit state once it has ended.
    auto ended = child->try_wait();
    if (!ended) {
      child->kill_and_wait();
      return fail(check_failed_text);
    }
    if (*ended) {
      // Any non-zero code or any signal counts as failure, even if the log already holds a report.
      if ((*ended)->code != 0 || (*ended)->signaled) return fail(background_failed_text);
      return read_probe_log(log, display);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    // The limit is checked on every round; once it is reached, the child is killed and waited for
    // before too_slow_text is returned.
    if (elapsed >= limit) {
      child->kill_and_wait();
      return fail(too_slow_text);
    }
    // Wakes as soon as Blender ends, at the latest after one polling interval.
    if (!child->wait_for_end(std::min(poll_interval, limit - elapsed))) std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace velmora::export_tools
