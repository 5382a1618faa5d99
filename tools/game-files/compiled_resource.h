#pragma once
// Compiled Source 2 resources as the synthetic game stores them: a resource header, an external
// reference block ("RERL") and our own payload block ("VLMP") that tells the decompiler stand-in
// what to write for the resource (see PAYLOAD.md).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::game_files {

std::vector<std::uint8_t> build_compiled_resource(const std::vector<std::string>& references, std::string_view payload);

// The payload text of a compiled resource; an error when the resource has no payload block.
Result<std::string> read_payload_block(std::span<const std::uint8_t> resource);

}  // namespace velmora::game_files
