#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/eintr.h"

namespace velmora::platform {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // A regular file or pipe that takes nothing without an error is full in all but name.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

ssize_t read_full_at(int fd, void* out, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        retry_on_eintr([&] { return ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done)); });
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t read_full(int fd, void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, bytes + done, size - done); });
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// Anything but a regular file reads as missing; a folder keeps the error its reads would give.
int not_a_file_error(mode_t mode) { return S_ISDIR(mode) ? EISDIR : ENOENT; }

// name is looked up in folder (AT_FDCWD: the working folder); only with follow_link does a link at it lead on.
UniqueFd open_regular(int folder, const char* name, bool follow_link) {
  // A first look by name, so that a device is never opened at all (opening some has side effects).
  struct stat info {};
  if (::fstatat(folder, name, &info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return UniqueFd();
  if (S_ISLNK(info.st_mode)) {
    errno = ELOOP;
    return UniqueFd();
  }
  if (!S_ISREG(info.st_mode)) {
    errno = not_a_file_error(info.st_mode);
    return UniqueFd();
  }
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
  UniqueFd file(retry_on_eintr([&] { return ::openat(folder, name, flags); }));
  if (!file.valid()) {
    // A socket swapped in after the look above.
    if (errno == ENXIO) errno = ENOENT;
    return file;
  }
  int error = 0;
  if (::fstat(file.get(), &info) != 0)
    error = errno;
  else if (!S_ISREG(info.st_mode))
    error = not_a_file_error(info.st_mode);
  if (error == 0) {
    // Reads of a regular file never wait anyway; the flag goes so that the descriptor behaves as usual.
    const int kept = ::fcntl(file.get(), F_GETFL);
    if (kept < 0 || ::fcntl(file.get(), F_SETFL, kept & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    file.reset();
    errno = error;
  }
  return file;
}

}  // namespace

UniqueFd open_regular_file(const std::filesystem::path& path) { return open_regular(AT_FDCWD, path.c_str(), true); }

UniqueFd open_regular_file_at(int folder, const std::string& name) { return open_regular(folder, name.c_str(), false); }

UniqueFd open_folder_at(int parent, const std::string& name) {
  return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace velmora::platform
