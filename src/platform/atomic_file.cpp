/*
 * Publishes files and folders on Linux through staging names in the same folder followed by
 * renames. write_file_atomic makes the folder, creates a uniquely named staging file with O_EXCL,
 * then writes, flushes, closes and renames it over the target. Every failure after the staging
 * file exists unlinks it. Folder publishing uses renameat2 with no-replace or exchange flags. When
 * the kernel or file system rejects the flag with EINVAL or ENOSYS, it falls back to plain
 * renames. The folder flush after each rename is best effort, and its result is discarded.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/fd_io.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Staging names differ only in the nanosecond clock, so each EEXIST retry builds a new name from a
// fresh reading; after 64 collisions the write fails.
constexpr int kStagingAttempts = 64;

// The libc wrapper is used when its headers define the flag; otherwise the system call is made
// directly with the same flag value.
int rename_noreplace_at(int from_folder, const char* from, int to_folder, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
#else
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE in <linux/fs.h>
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, kNoReplace));
#endif
}

int rename_noreplace(const char* from, const char* to) { return rename_noreplace_at(AT_FDCWD, from, AT_FDCWD, to); }

int rename_exchange(const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
#else
  constexpr unsigned kExchange = 2;  // RENAME_EXCHANGE in <linux/fs.h>
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kExchange));
#endif
}

// O_NOFOLLOW makes a link at path fail the open instead of flushing whatever the link leads to.
// errno is saved before close so the reported error is fsync's own.
Status fsync_path(const fs::path& path, int extra_flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | extra_flags);
  if (fd < 0) return fail(system_message(errno));
  int result = ::fsync(fd);
  // Some file systems cannot flush a folder handle; the entries are as durable as they get.
  if (result != 0 && (extra_flags & O_DIRECTORY) && (errno == EINVAL || errno == EROFS)) result = 0;
  const int saved = errno;
  ::close(fd);
  if (result != 0) return fail(system_message(saved));
  return {};
}

}  // namespace

std::string system_message(int error_number) { return std::system_category().message(error_number); }

std::uint64_t nanoseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// For a process with id 1234 this gives the prefix, then "1234-", then the clock count.
std::string staging_name(std::string_view prefix) {
  std::string name(prefix);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(nanoseconds_since_epoch());
  return name;
}

std::expected<void, AtomicWriteError> write_file_atomic(const fs::path& target, std::string_view bytes) {
  auto failure = [](AtomicWriteStep step, int error_number) {
    return std::unexpected(AtomicWriteError{step, system_message(error_number)});
  };
  // A bare file name has an empty parent. Then no folder is made, the staging file goes in the
  // working folder, and "." is flushed at the end.
  fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(AtomicWriteError{AtomicWriteStep::CreateFolder, ec.message()});
  }

  // O_EXCL|O_NOFOLLOW: never write through a planted link or into another writer's file.
  fs::path staging;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    staging = folder / staging_name(file_stage_prefix);
    fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt + 1 >= kStagingAttempts))
      return failure(AtomicWriteStep::CreateStaging, errno);
  }

  // still_open is false once close has been attempted, so the descriptor is never closed twice;
  // the staging file is unlinked in every case.
  auto abandon = [&](AtomicWriteStep step, std::string message, bool still_open) {
    if (still_open) ::close(fd);
    ::unlink(staging.c_str());
    return std::unexpected(AtomicWriteError{step, std::move(message)});
  };
  if (const int error = write_all(fd, bytes)) return abandon(AtomicWriteStep::Write, system_message(error), true);
  if (::fsync(fd) != 0) return abandon(AtomicWriteStep::Flush, system_message(errno), true);
  // A failed close can report a lost write on some file systems.
  if (::close(fd) != 0) return abandon(AtomicWriteStep::Flush, system_message(errno), false);
  // rename replaces an existing target in one step, so a reader opens either the old file or the
  // new one.
  if (::rename(staging.c_str(), target.c_str()) != 0)
    return abandon(AtomicWriteStep::Rename, system_message(errno), false);
  // The new content is in place; flushing the folder entry only makes the rename survive a crash.
  (void)fsync_dir(folder.empty() ? fs::path(".") : folder);
  return {};
}

Status publish_dir_no_replace(const fs::path& staged_dir, const fs::path& target_dir) {
  // The rename fails with EEXIST when anything is already at target_dir; only an unsupported flag
  // falls through to the plain rename.
  if (rename_noreplace(staged_dir.c_str(), target_dir.c_str()) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(system_message(errno));
    // File systems without no-replace renames: a plain rename still refuses a non-empty target.
    if (::rename(staged_dir.c_str(), target_dir.c_str()) != 0) return fail(system_message(errno));
  }
  const fs::path parent = target_dir.parent_path();
  (void)fsync_dir(parent.empty() ? fs::path(".") : parent);
  return {};
}

Status publish_dir_no_replace_at(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  if (rename_noreplace_at(from_folder, from.c_str(), to_folder, to.c_str()) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(system_message(errno));
    if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0) return fail(system_message(errno));
  }
  (void)::fsync(to_folder);
  return {};
}

// Without the exchange flag, three renames are used. If the second rename fails, the old folder is
// moved back. If the third fails, the new folder is already in place and the old one stays under
// the aside name.
Status exchange_dirs(const fs::path& staged_dir, const fs::path& target_dir) {
  if (rename_exchange(staged_dir.c_str(), target_dir.c_str()) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(system_message(errno));
    // File systems without exchanging renames: the old folder steps aside for a moment.
    const fs::path parent = target_dir.parent_path();
    const fs::path aside = (parent.empty() ? fs::path(".") : parent) / staging_name(file_stage_prefix);
    if (::rename(target_dir.c_str(), aside.c_str()) != 0) return fail(system_message(errno));
    if (::rename(staged_dir.c_str(), target_dir.c_str()) != 0) {
      const int error = errno;
      (void)::rename(aside.c_str(), target_dir.c_str());
      return fail(system_message(error));
    }
    if (::rename(aside.c_str(), staged_dir.c_str()) != 0) return fail(system_message(errno));
  }
  const fs::path parent = target_dir.parent_path();
  (void)fsync_dir(parent.empty() ? fs::path(".") : parent);
  return {};
}

Status fsync_dir(const fs::path& dir) { return fsync_path(dir, O_DIRECTORY); }

// symlink_status keeps links from being followed or flushed, and anything that is neither a
// regular file nor a folder is skipped. The root folder is flushed last, after everything below
// it.
Status fsync_tree(const fs::path& dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    const auto status = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    if (fs::is_regular_file(status)) {
      if (auto flushed = fsync_path(it->path(), 0); !flushed) return flushed;
    } else if (fs::is_directory(status)) {
      if (auto flushed = fsync_dir(it->path()); !flushed) return flushed;
    }
  }
  // This catches an error from the final increment, which ends the loop without entering its body.
  if (ec) return fail(ec.message());
  return fsync_dir(dir);
}

}  // namespace velmora::platform
