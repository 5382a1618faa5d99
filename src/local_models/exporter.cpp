#include "local_models/exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "local_models/exporter_files.h"
#include "platform/cache_folder.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::local_models {
namespace {

namespace fs = std::filesystem;
using platform::system_error_text;

constexpr const char* cancelled_text = "Загрузка анимации отменена";
constexpr const char* carried_name = "встроенный декомпилятор";
constexpr const char* no_output_text = "файл результата не записан";
constexpr std::size_t compare_chunk = 65536;
constexpr std::size_t log_tail_window = 2048;
constexpr std::size_t output_chunk = 65536;
// Less room than this after a failed run counts as a full disk: no model or texture fits in it.
constexpr std::uint64_t full_disk_margin = 1u << 20;
constexpr mode_t carried_mode = 0755;

using platform::UniqueFd;

bool valid_resource_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // A leading "-" would reach the decompiler's option parser as an option of its own.
  if (path.front() == '-') return false;
  for (const char c : path) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '-' || c == '.' || c == '/' || c == '_';
    if (!allowed) return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool cancelled(const CancelFlag& cancel) { return cancel && cancel->load(); }

enum class Copied { some, none_yet, all };

// The decompiler's output on its way from the pipe to the log. Each chunk is at most the log's
// limit and the log is cut back right after it passes the limit, so it never holds more than twice
// that; the pipe is read as fast as it fills, so the decompiler never waits on a full one.
class OutputCopy {
 public:
  OutputCopy(int pipe, int log, std::uint64_t limit)
      : pipe_(pipe),
        log_(log),
        limit_(limit),
        chunk_(static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, output_chunk))) {}

  // The pipe while it may still bring output, else -1.
  int input() const { return pipe_; }

  Copied next() {
    if (pipe_ < 0) return Copied::all;
    const ssize_t got = platform::retry_on_eintr([&] { return ::read(pipe_, buffer_.data(), chunk_); });
    if (got < 0 && errno == EAGAIN) return Copied::none_yet;
    if (got <= 0) {
      pipe_ = -1;
      return Copied::all;
    }
    // A log that cannot take them (a full disk) loses these lines; the pipe must be read regardless.
    (void)platform::write_all(log_, {buffer_.data(), static_cast<std::size_t>(got)});
    cap_export_log(log_, limit_);
    return Copied::some;
  }

  // What the pipe still holds once the decompiler has ended. A process that left its group and
  // keeps the pipe open is not waited for: at most the pipe's own capacity is taken.
  void rest() {
    if (pipe_ < 0) return;
    const int capacity = ::fcntl(pipe_, F_GETPIPE_SZ);
    const std::size_t bound = capacity > 0 ? static_cast<std::size_t>(capacity) : output_chunk;
    for (std::size_t taken = 0; taken < bound && next() == Copied::some; taken += chunk_) {
    }
  }

 private:
  int pipe_;
  int log_;
  std::uint64_t limit_;
  std::size_t chunk_;
  std::array<char, output_chunk> buffer_{};
};

// "; диск с папкой <folder> заполнен" when a failed run left the disk without room, else nothing.
std::string full_disk_note(const fs::path& folder, const ExportRunLimits& limits) {
  const std::optional<std::uint64_t> left = limits.space_left ? limits.space_left(folder) : std::nullopt;
  if (!left || *left >= full_disk_margin) return {};
  return fmt::format("; диск с папкой {} заполнен", folder.string());
}

std::string temporary_name_suffix() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fmt::format(".{}-{}.tmp", ::getpid(), ns < 0 ? 0 : ns);
}

// The folder holds programs that we run, so nobody but its owner may change what is in it.
Status secure_folder(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return fail(system_error_text(errno));
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(folder, info.st_mode & 0755) != 0)
    return fail(system_error_text(errno));
  return {};
}

bool holds_bytes(int fd, std::span<const std::uint8_t> bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uintmax_t>(info.st_size) != bytes.size()) return false;
  std::array<std::uint8_t, compare_chunk> chunk;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t want = std::min(compare_chunk, bytes.size() - offset);
    if (platform::read_full(fd, chunk.data(), want) != static_cast<ssize_t>(want)) return false;
    if (!std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(want), bytes.begin() + offset))
      return false;
    offset += want;
  }
  return true;
}

// Creates the staging file exclusively; two writers that read the same clock try another name.
int create_staging_file(int folder, const std::string& name, std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = fs::path(name).replace_extension(temporary_name_suffix()).string();
    const int fd =
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, carried_mode);
    if (fd >= 0 || errno != EEXIST || attempt == 7) return fd;
  }
}

Status write_and_close(UniqueFd& fd, std::span<const std::uint8_t> bytes) {
  if (::fchmod(fd.get(), carried_mode) != 0) return fail(system_error_text(errno));
  if (const int error = platform::write_all(fd.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
    return fail(system_error_text(error));
  if (::fsync(fd.get()) != 0) return fail(system_error_text(errno));
  if (::close(fd.release()) != 0) return fail(system_error_text(errno));
  return {};
}

// The copy at name in the folder, opened without following a link or waiting on a pipe, when it
// holds exactly these bytes.
UniqueFd carried_copy_at(int folder, const std::string& name, std::span<const std::uint8_t> bytes) {
  UniqueFd copy = platform::open_regular_file_at(folder, name);
  if (copy.valid() && holds_bytes(copy.get(), bytes)) return copy;
  return UniqueFd();
}

// A new copy renamed onto name in one step; another process may have finished one meanwhile.
// Whatever else stands there (a link, a pipe, a folder) goes first, a link itself: what it leads
// to is never opened or changed.
Result<UniqueFd> place_carried_file(int folder, const std::string& name, std::span<const std::uint8_t> bytes) {
  if (!platform::remove_untrusted_at(folder, name, platform::OwnEntry::file)) return fail(system_error_text(errno));
  std::string temporary;
  UniqueFd fd(create_staging_file(folder, name, temporary));
  if (fd.get() < 0) return fail(system_error_text(errno));
  Status written = write_and_close(fd, bytes);
  if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
    written = fail(system_error_text(errno));
  ::unlinkat(folder, temporary.c_str(), 0);
  if (UniqueFd copy = carried_copy_at(folder, name, bytes); copy.valid()) return copy;
  if (!written) return fail(std::move(written.error()));
  return fail(system_error_text(ENOENT));
}

// Made executable through the copy's own descriptor, never through a name.
Status make_executable(int copy) {
  struct stat info {};
  if (::fstat(copy, &info) != 0) return fail(system_error_text(errno));
  if ((info.st_mode & 07777) != carried_mode && ::fchmod(copy, carried_mode) != 0)
    return fail(system_error_text(errno));
  return {};
}

}  // namespace

Result<fs::path> prepare_exporter_dir(const fs::path& root) {
  const fs::path folder = root / exporter_dir_name;
  // A link at the folder's name is refused as one at the cache folder is: the programs would be
  // written to and run from wherever it leads.
  auto opened = platform::open_cache_folder(root, {exporter_dir_name});
  if (!opened) return fail("Не удалось открыть папку экспортёра: " + opened.error());
  if (auto secured = secure_folder(opened->get()); !secured)
    return fail("Не удалось открыть папку экспортёра: " + secured.error());
  for (const CarriedFile& file : exporter_files()) {
    const std::string name(file.name);
    UniqueFd copy = carried_copy_at(opened->get(), name, file.bytes);
    if (!copy.valid()) {
      auto placed = place_carried_file(opened->get(), name, file.bytes);
      if (!placed) return fail(fmt::format("Не удалось подготовить {}: {}", file.name, placed.error()));
      copy = std::move(*placed);
    }
    if (auto executable = make_executable(copy.get()); !executable)
      return fail(fmt::format("Не удалось подготовить {}: {}", file.name, executable.error()));
  }
  return folder / exporter_files().front().name;
}

bool file_has_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path folder_path = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  const UniqueFd file = platform::open_regular_file_at(folder.get(), path.filename().string());
  return file.valid() && holds_bytes(file.get(), bytes);
}

Status run_cli_export(const Decompiler& cli, const fs::path& archive, std::string_view resource, const fs::path& output,
                      const std::vector<std::string>& extra_arguments, const CancelFlag& cancel,
                      const ExportRunLimits& limits) {
  if (!valid_resource_path(resource)) return fail("Некорректный путь в индексе ресурсов CS2");
  if (cancelled(cancel)) return fail(cancelled_text);
  if (output.empty() || output == output.root_path()) return fail("Отсутствует папка экспорта");
  // A bare file name lies in the current folder.
  const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  // A chosen program's failures name it: the user picked it and may have to pick another.
  const std::string named = cli.chosen ? cli.program.string() + ": " : std::string();

  const fs::path log = folder / export_log_name;
  UniqueFd log_fd(::open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
  if (log_fd.get() < 0) return fail("Не удалось начать экспорт: " + system_error_text(errno));
  auto pipe = platform::make_output_pipe();
  if (!pipe) return fail("Не удалось начать экспорт: " + pipe.error());

  platform::ProcessSpec spec;
  spec.program = cli.program;
  // A chosen program runs in its own folder, so our paths must not depend on the working folder.
  const auto anchored = [&](const fs::path& path) {
    std::error_code ignored;
    return cli.chosen ? fs::absolute(path, ignored) : path;
  };
  spec.arguments = {"-i", anchored(archive).string(), "-f", std::string(resource),
                    "-o", anchored(output).string(),  "-d"};
  spec.arguments.insert(spec.arguments.end(), extra_arguments.begin(), extra_arguments.end());
  spec.working_dir = cli.chosen ? cli.program.parent_path() : folder;
  spec.output_fd = pipe->write.get();
  // Killed with us, so a crash leaves no decompiler writing into a stage folder nobody owns.
  spec.end_with_parent = true;
  auto child = platform::spawn_process(spec);
  // From here only the decompiler and what it starts hold the pipe open.
  pipe->write.reset();
  if (!child) return fail("Не удалось запустить локальный экспорт: " + named + child.error());

  OutputCopy copy{pipe->read.get(), log_fd.get(), limits.log_limit};
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  while (true) {
    if (cancelled(cancel)) {
      child->kill_and_wait();
      return fail(cancelled_text);
    }
    const Copied copied = copy.next();
    auto ended = child->try_wait();
    if (!ended) return fail("Не удалось дождаться экспорта: " + ended.error());
    if (ended->has_value()) {
      copy.rest();
      const platform::ExitStatus status = **ended;
      std::error_code ec;
      if (status.code == 0 && !status.signaled) {
        if (fs::is_regular_file(output, ec)) {
          fs::remove(log, ec);
          return {};
        }
        const std::string detail = read_export_log_tail(log).value_or(no_output_text);
        return fail(invalid_output_text(cli, resource, detail + full_disk_note(folder, limits)));
      }
      const std::string reason =
          read_export_log_tail(log).value_or(exit_status_text(static_cast<std::uint32_t>(status.code)));
      return fail(
          fmt::format("Не удалось извлечь {}: {}{}{}", resource, named, reason, full_disk_note(folder, limits)));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      child->kill_and_wait();
      if (cli.chosen) return fail(fmt::format("Истекло время экспорта {}: {}", resource, cli.program.string()));
      return fail(fmt::format("Истекло время экспорта {}", resource));
    }
    // More output is likely waiting right behind what was just copied.
    if (copied == Copied::some) continue;
    // The child's end and its output wake the wait at once. The cancel flag is a bare atomic that
    // nothing signals, so it is looked at every poll interval.
    const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), limits.poll_interval);
    if (auto waited = child->wait_for_end_or_input(copy.input(), wait); !waited)
      return fail("Не удалось дождаться экспорта: " + waited.error());
  }
}

std::optional<std::uint64_t> disk_space_left(const fs::path& folder) {
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (ec) return std::nullopt;
  return space.available;
}

std::string decompiler_name(const Decompiler& cli) { return cli.chosen ? cli.program.string() : carried_name; }

std::string invalid_output_text(const Decompiler& cli, std::string_view resource, std::string_view detail) {
  return fmt::format("Не удалось извлечь {}: {} не создал корректную модель: {}", resource, decompiler_name(cli),
                     detail);
}

void cap_export_log(int fd, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= limit) return;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t keep = limit / 4;
  // Whole blocks cut off the head in one step, without copying the part kept.
  const std::uint64_t block = info.st_blksize > 0 ? static_cast<std::uint64_t>(info.st_blksize) : 4096;
  const std::uint64_t cut = (size - keep) / block * block;
  if (cut > 0 && ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(cut)) == 0) return;
  // A file system without that rewrites the end in place.
  std::string kept(static_cast<std::size_t>(keep), '\0');
  const ssize_t got = platform::read_full_at(fd, kept.data(), kept.size(), static_cast<off_t>(size - kept.size()));
  if (got < 0 || ::ftruncate(fd, 0) != 0) return;
  kept.resize(static_cast<std::size_t>(got));
  (void)platform::write_all(fd, kept);
}

std::optional<std::string> read_export_log_tail(const fs::path& log) {
  UniqueFd fd(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::size_t window = std::min(size, log_tail_window);
  std::string bytes(window, '\0');
  const ssize_t got = platform::read_full_at(fd.get(), bytes.data(), window, static_cast<off_t>(size - window));
  if (got < 0) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  const std::string text = platform::utf8_lossy(bytes);
  std::size_t end = text.size();
  while (true) {
    const std::size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string_view line = platform::trim_unicode_whitespace(std::string_view(text).substr(begin, end - begin));
    if (!line.empty()) return std::string(line);
    if (newline == std::string::npos) return std::nullopt;
    end = newline;
  }
}

std::string exit_status_text(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

}  // namespace velmora::local_models
