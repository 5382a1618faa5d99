#pragma once
// A JSON reader for call bodies that carry large byte lists as arrays of numbers (a screenshot's
// PNG): such an array is kept as one binary value instead of a tree node per number, which costs
// several times the parse itself.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velmora::core {

// Arrays shorter than this stay arrays: only long byte lists are worth the difference.
inline constexpr std::size_t byte_array_minimum = 4096;

// The same document as nlohmann::json::parse gives (the same error text on failure), except that
// an array of at least `minimum` elements that are all whole numbers from 0 to 255 is a binary
// value holding those bytes in order.
Result<nlohmann::json> parse_with_byte_arrays(std::string_view text, std::size_t minimum = byte_array_minimum);

}  // namespace velmora::core
