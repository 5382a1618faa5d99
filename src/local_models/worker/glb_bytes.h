#pragma once
// The GLB container held whole in memory: split a file's bytes into its JSON tree and binary
// chunk, and build a complete file image to be written in one piece. Errors are short English
// texts (the file layer's "invalid data" kind).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "result.h"

namespace velmora::glb {

inline constexpr std::uint32_t kGlbMagic = 0x46546C67;     // "glTF"
inline constexpr std::uint32_t kChunkJson = 0x4E4F534A;    // "JSON"
inline constexpr std::uint32_t kChunkBin = 0x004E4942;     // "BIN\0"
inline constexpr std::uint64_t kGlbByteLimit = 268'435'456;  // largest file the in-memory family writes

// Fills tree with chunk 0's JSON and yields chunk 1's data, a view into file.
Result<std::string_view> parse_glb_bytes(std::string_view file, nlohmann::json& tree);

// The data of the BIN chunk starting at offset; offset moves past the chunk.
Result<std::string_view> read_glb_bin_chunk(std::string_view file, std::uint64_t& offset);

// A complete two-chunk file (JSON padded with spaces, data with zeros), refused with
// too_large_text past kGlbByteLimit bytes.
Result<std::string> assemble_glb_bytes(const nlohmann::json& tree, std::string_view bin, std::string_view too_large_text);

// Appends the chunk's length, type and data; no padding.
void write_glb_chunk(std::string& out, std::uint32_t type, std::string_view data);

// A file image of its final size whose BIN data (bin_length bytes, zero-padded) is left for the
// caller to fill in place at bin_offset: lets large buffers be read straight into the output.
struct GlbImage {
  std::string bytes;
  std::size_t bin_offset = 0;
};
Result<GlbImage> frame_glb_bytes(const nlohmann::json& tree, std::uint64_t bin_length, std::string_view too_large_text);

std::uint32_t read_u32_le(const char* p);

}  // namespace velmora::glb
