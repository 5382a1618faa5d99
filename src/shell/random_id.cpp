/*
 * Fills 16 bytes from getrandom, retrying interrupted and short reads, then writes each byte as
 * two lowercase hex digits, high nibble first. Any failed read gives an empty string.
 */
#include "shell/random_id.h"

#include <sys/random.h>

#include "platform/eintr.h"

namespace velmora::shell {

std::string unguessable_id() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = platform::retry_on_eintr([&] { return getrandom(bytes + filled, sizeof bytes - filled, 0); });
    if (n <= 0) return {};
    filled += static_cast<size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

}  // namespace velmora::shell
