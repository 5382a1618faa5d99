#pragma once
// SHA-256 as 64 lower-case hexadecimal digits: of bytes in memory, or streamed from a descriptor
// so a large cached blob is never held whole.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string sha256_of(std::string_view bytes);

// From the descriptor's current position to its end; nothing on a read error.
std::optional<std::string> sha256_of_fd(int fd);

}  // namespace velmora
