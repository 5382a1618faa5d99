#pragma once
// Bytes from the kernel's random generator, for identifiers, credentials and keys.
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::platform {

// Fills every byte, or gives false when the generator fails.
bool fill_random(std::span<std::uint8_t> out);

}  // namespace velmora::platform
