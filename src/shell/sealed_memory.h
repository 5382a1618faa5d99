// Memory files that carry large bytes between the program and its pages' web process, sealed so
// that neither side can change their size or content once handed over. Header-only: the web
// extension links none of the program's libraries.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "platform/eintr.h"

namespace velmora::shell {

// A memory file named `name` holding the `size` bytes, sealed; -1 when it cannot be made.
inline int sealed_memory_file(const char* name, const char* bytes, std::size_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = platform::retry_on_eintr([&] { return write(fd, bytes + done, size - done); });
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the file's size and content can no longer change, so what is read is what was written.
inline bool sealed_against_change(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  const int wanted = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  return seals >= 0 && (seals & wanted) == wanted;
}

}  // namespace velmora::shell
