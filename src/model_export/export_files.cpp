/*
 * Writes and reads whole files with POSIX calls, turning each error number into the system's
 * message. Both writers go through write_with_flags: open without following a link, reserve the
 * space, write every byte, check close. A user output is truncated in place with mode 0666; a tool
 * file is unlinked and created exclusively with 0600.
 */
#include "model_export/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace velmora::model_export {
namespace {

Status write_with_flags(const std::filesystem::path& path, std::string_view bytes, int flags, mode_t mode) {
  // O_NOFOLLOW makes the open fail when the final name is a symbolic link.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, mode));
  if (!fd.valid()) return fail(platform::system_message(errno));
  // Reserving the blocks first spares the file system growing a large part block by block, and a
  // full disk fails before anything is written.
  if (const int error = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()));
      error != 0 && error != EOPNOTSUPP && error != EINVAL)
    return fail(platform::system_message(error));
  if (const int error = platform::write_all(fd.get(), bytes)) return fail(platform::system_message(error));
  // Releasing first keeps UniqueFd from closing the descriptor a second time; a failed close is
  // still reported as a failed write.
  if (::close(fd.release()) != 0) return fail(platform::system_message(errno));
  return {};
}

}  // namespace

Status write_export_file(const std::filesystem::path& path, std::string_view bytes) {
  // Outputs the user keeps get the usual permissions (the umask applies).
  return write_with_flags(path, bytes, O_TRUNC, 0666);
}

Status write_tool_file(const std::filesystem::path& path, std::string_view bytes) {
  // ENOENT means nothing had the name; any other unlink failure stops here.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(platform::system_message(errno));
  return write_with_flags(path, bytes, O_EXCL, 0600);
}

Result<std::string> read_export_file(const std::filesystem::path& path) {
  platform::UniqueFd fd = platform::open_regular_file(path);
  if (!fd.valid()) return fail(platform::system_message(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::system_message(errno));
  // The buffer is sized from fstat and then trimmed to the count read, so a file that shrank
  // meanwhile gives only the bytes read.
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t count = platform::read_full(fd.get(), bytes.data(), bytes.size());
  if (count < 0) return fail(platform::system_message(errno));
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

}  // namespace velmora::model_export
