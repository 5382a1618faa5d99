#pragma once
// External references ("RERL" block) of a compiled Source 2 resource, read from its leading bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::vpk {

// The reference names in entry order; no "RERL" block gives an empty list.
Result<std::vector<std::string>> read_resource_references(std::span<const std::uint8_t> head);

}  // namespace velmora::vpk
