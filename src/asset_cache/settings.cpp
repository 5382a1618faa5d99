/*
 * Loads and saves the asset cache's settings file in the data folder, and holds the process-wide
 * lock and capacity flag that guard it. Loading turns every problem into the defaults, so callers
 * always get a usable limit. Saving writes a staging file named with the process id, flushes it
 * and renames it over the target, so the file is replaced whole; the folder flush after that is
 * best effort.
 */
#include "asset_cache/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/atomic_file.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/registry.h"

namespace velmora::asset_cache {

using platform::PoisonableLock;

namespace {

constexpr const char* settings_name = "asset-cache-settings.json";
// Caps the bytes read into memory at 4 * 1024 * 1024.
constexpr std::uint64_t settings_file_limit = 4'194'304;

records::Settings defaults() { return records::Settings{default_limit_gb, {}}; }

}  // namespace

records::Settings load_asset_cache_settings(const std::filesystem::path& data_dir) {
  platform::UniqueFd fd = platform::open_regular_file(data_dir / settings_name);
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return defaults();
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > settings_file_limit) return defaults();
  std::string text(size, '\0');
  // A short read, such as a file that shrank after fstat, also yields the defaults.
  if (platform::read_full_at(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(size)) return defaults();
  auto settings = records::read_settings(text);
  // Limits are whole gigabytes from 1 to 50; a stored 0 or 51 gives the defaults.
  if (!settings || settings->limit_gb < 1 || settings->limit_gb > 50) return defaults();
  return std::move(*settings);
}

Status save_asset_cache_settings(const std::filesystem::path& data_dir, const records::Settings& settings) {
  const std::filesystem::path target = data_dir / settings_name;
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return fail(platform::settings_save_failure_text(target, error.message()));
  const std::string text = records::write_settings(settings);
  const std::filesystem::path staging =
      data_dir / (std::string(settings_name) + "." + std::to_string(::getpid()) + ".tmp");
  // A copy left by an earlier failed save of this process id would stop the exclusive create.
  ::unlink(staging.c_str());
  // O_EXCL with O_NOFOLLOW refuses any file or link already sitting at the staging path.
  platform::UniqueFd fd(platform::retry_on_eintr(
      [&] { return ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); }));
  if (fd.get() < 0) return fail(platform::settings_save_failure_text(target, platform::system_message(errno)));
  int cause = platform::write_all(fd.get(), text);
  // Flushed before the rename so the renamed file's contents are on disk.
  if (cause == 0 && ::fsync(fd.get()) != 0) cause = errno;
  fd.reset();
  if (cause == 0 && ::rename(staging.c_str(), target.c_str()) != 0) cause = errno;
  if (cause != 0) {
    ::unlink(staging.c_str());
    return fail(platform::settings_save_failure_text(target, platform::system_message(cause)));
  }
  (void)platform::fsync_dir(data_dir);
  return {};
}

PoisonableLock& asset_cache_settings_lock() {
  // Function-local statics are created once, on the first call.
  static PoisonableLock lock;
  return lock;
}

bool& asset_cache_capacity_reached() {
  static bool reached = false;
  return reached;
}

}  // namespace velmora::asset_cache
