#pragma once
// Whole reads and writes on a descriptor, retried across signals and short transfers; opening a
// file that must be a regular one.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace velmora::platform {

// Writes every byte; gives back 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Reads `size` bytes at `offset`, stopping early only at the end of the file; gives back the
// count read, or -1 with errno set.
ssize_t read_full_at(int fd, void* out, std::size_t size, off_t offset);

// The same from the descriptor's current position.
ssize_t read_full(int fd, void* out, std::size_t size);

// Opens `path` for reading only when it is a regular file. The open never waits (a pipe without a
// writer would block it for good) and the type is checked on the descriptor itself, so nothing can be
// swapped in between the check and the reads. A pipe, socket or device is not a file: nothing is
// opened and errno is ENOENT, as for a missing file; a folder gives EISDIR.
UniqueFd open_regular_file(const std::filesystem::path& path);

// The same for the file `name` (no "/" in it) directly in the open folder, never through a link at
// that name: a link is not opened and errno is ELOOP.
UniqueFd open_regular_file_at(int folder, const std::string& name);

// Opens the folder `name` (no "/" in it) directly in the open folder `parent` for reading, never
// through a link at that name (errno ELOOP or ENOTDIR).
UniqueFd open_folder_at(int parent, const std::string& name);

}  // namespace velmora::platform
