/*
 * Stages a file's new content under a unique name in the target's folder and moves it over the
 * target only on commit. create makes the folder and opens the staging file exclusively. write,
 * write_zeros and copy_from append to it and add to size_. commit flushes, closes and renames, and
 * an object destroyed without a successful commit removes its staging file.
 */
#include "glb/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"

namespace velmora::glb {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return platform::system_message(errno); }

}  // namespace

Result<StagedFile> StagedFile::create(const fs::path& target) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
  }
  // O_EXCL|O_NOFOLLOW: never write through a planted link or into another writer's file.
  for (int attempt = 0;; ++attempt) {
    // A fresh name is drawn on each attempt, and EEXIST means some file already holds it. Up to
    // nine opens are tried before that error is returned.
    fs::path staging = folder / platform::staging_name(platform::file_stage_prefix);
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return StagedFile(target, std::move(staging), fd);
    if (errno != EEXIST || attempt >= 8) return fail(errno_text());
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      staging_(std::move(other.staging_)),
      fd_(other.fd_),
      size_(other.size_),
      committed_(other.committed_) {
  // The moved-from object keeps no descriptor and counts as committed, so its destructor neither
  // closes nor unlinks what now belongs to the new object.
  other.fd_ = -1;
  other.committed_ = true;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  // This also runs after a failed commit, so a staging file whose rename failed is removed.
  if (!committed_) ::unlink(staging_.c_str());
}

Status StagedFile::write(std::string_view bytes) {
  if (const int error = platform::write_all(fd_, bytes)) {
    // write_all hands back the error number instead of leaving it in errno, so it is stored here
    // for errno_text.
    errno = error;
    return fail(errno_text());
  }
  size_ += bytes.size();
  return {};
}

Status StagedFile::write_zeros(std::uint64_t count) {
  static const char zeros[64] = {};
  while (count > 0) {
    // Zeros go out in 64-byte pieces: a count of 130 writes 64, 64 and 2.
    const std::size_t piece = count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
    if (auto written = write(std::string_view(zeros, piece)); !written) return written;
    count -= piece;
  }
  return {};
}

Status StagedFile::copy_from(int source_fd, std::uint64_t offset, std::uint64_t length) {
  constexpr const char* kEndedEarly = "file ended before its expected size";
  off_t in = static_cast<off_t>(offset);
  std::uint64_t left = length;
  // In-kernel copy first; file systems that cannot do it fall back to reads and writes.
  while (left > 0) {
    const ssize_t copied = platform::retry_on_eintr(
        [&] { return ::copy_file_range(source_fd, &in, fd_, nullptr, static_cast<std::size_t>(left), 0); });
    if (copied > 0) {
      left -= static_cast<std::uint64_t>(copied);
      size_ += static_cast<std::uint64_t>(copied);
      continue;
    }
    if (copied == 0) return fail(kEndedEarly);
    // These errors mean the in-kernel copy is not available here. Bytes already copied stay
    // counted, and the read loop goes on from the current in and left.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return fail(errno_text());
  }
  // The 1 MiB buffer is allocated only when the fast path left bytes uncopied.
  std::vector<char> buffer(left > 0 ? 1 << 20 : 0);
  while (left > 0) {
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t got = platform::retry_on_eintr([&] { return ::pread(source_fd, buffer.data(), want, in); });
    if (got < 0) return fail(errno_text());
    if (got == 0) return fail(kEndedEarly);
    if (auto written = write(std::string_view(buffer.data(), static_cast<std::size_t>(got))); !written) return written;
    in += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return {};
}

Status StagedFile::commit() {
  if (::fsync(fd_) != 0) return fail(errno_text());
  const int fd = fd_;
  // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
  // whatever close returns.
  fd_ = -1;
  // A failed close can report a lost write on some file systems.
  if (::close(fd) != 0) return fail(errno_text());
  if (::rename(staging_.c_str(), target_.c_str()) != 0) return fail(errno_text());
  committed_ = true;
  // The new content is in place; flushing the folder only makes the rename survive a crash.
  const fs::path folder = target_.parent_path();
  (void)platform::fsync_dir(folder.empty() ? fs::path(".") : folder);
  return {};
}

}  // namespace velmora::glb
