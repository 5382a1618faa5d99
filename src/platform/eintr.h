#pragma once
// Repeats a system call that a signal interrupted, so callers only ever see real failures.
#include <cerrno>
#include <utility>

namespace velmora::platform {

// Calls `call` until it succeeds or fails with anything but EINTR; gives back its last result
// (errno stays as the call left it).
template <class Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace velmora::platform
