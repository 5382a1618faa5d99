#pragma once
// Whole reads and writes on a descriptor, retried across signals and short transfers.
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace velmora::platform {

// Writes every byte; gives back 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Reads `size` bytes at `offset`, stopping early only at the end of the file; gives back the
// count read, or -1 with errno set.
ssize_t read_full_at(int fd, void* out, std::size_t size, off_t offset);

// The same from the descriptor's current position.
ssize_t read_full(int fd, void* out, std::size_t size);

}  // namespace velmora::platform
