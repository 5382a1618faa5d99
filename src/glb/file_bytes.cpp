/*
 * Reads a whole file in 64 KiB blocks through a close-on-exec descriptor, failing with the
 * system's message on an open or read error and with the caller's text once the bytes pass the
 * limit.
 */
#include "glb/file_bytes.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace velmora::glb {

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit,
                                    std::string_view too_large_text) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(platform::system_message(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t count = platform::read_full(file.get(), buffer, sizeof buffer);
    if (count < 0) return fail(platform::system_message(errno));
    bytes.append(buffer, static_cast<std::size_t>(count));
    // Tested after each block, so at most one block past the limit is read.
    if (bytes.size() > limit) return fail(std::string(too_large_text));
    // A count below the buffer size ends the read; at end of file that count is 0.
    if (static_cast<std::size_t>(count) < sizeof buffer) return bytes;
  }
}

}  // namespace velmora::glb
