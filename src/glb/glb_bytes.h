#pragma once
// The GLB container held whole in memory: split a file's bytes into its JSON tree and binary
// chunk, and build a complete file image to be written in one piece. Errors are short English
// texts (the file layer's "invalid data" kind).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::glb {

inline constexpr std::uint32_t kGlbMagic = 0x46546C67;       // "glTF"
inline constexpr std::uint32_t kChunkJson = 0x4E4F534A;      // "JSON"
inline constexpr std::uint32_t kChunkBin = 0x004E4942;       // "BIN\0"
inline constexpr std::uint64_t kGlbByteLimit = 268'435'456;  // largest file the in-memory family writes
// Largest file any reader takes in; the lengths a header claims are only believed below it.
inline constexpr std::uint64_t kGlbFileLimit = 402'653'184;

// Fills tree with chunk 0's JSON and yields chunk 1's data, a view into file.
Result<std::string_view> parse_glb_bytes(std::string_view file, nlohmann::json& tree);

// The data of the BIN chunk starting at offset; offset moves past the chunk.
Result<std::string_view> read_glb_bin_chunk(std::string_view file, std::uint64_t& offset);

// A complete two-chunk file (JSON padded with spaces, data with zeros), refused with
// too_large_text past kGlbByteLimit bytes.
Result<std::string> assemble_glb_bytes(const nlohmann::json& tree, std::string_view bin,
                                       std::string_view too_large_text);

// Appends the chunk's length, type and data; no padding.
void write_glb_chunk(std::string& out, std::uint32_t type, std::string_view data);

// Where a chunk's data lies in a file.
struct ChunkSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The checks and texts of parse_glb_bytes for a file of file_size bytes of which head holds the
// start: at least min(file_size, 28 + L0) bytes (see glb_head_length). Chunk 1's data is not needed.
Result<ChunkSpan> parse_glb_head(std::string_view head, std::uint64_t file_size, nlohmann::json& tree);
// How many leading bytes parse_glb_head needs, given the file's size and its first 20 bytes
// (fewer when the file is shorter).
std::uint64_t glb_head_length(std::string_view first_bytes, std::uint64_t file_size);

// Everything of a GLB file before its BIN data (header, padded JSON chunk, BIN chunk header), for
// writers that stream the data after it; total is the whole file's length.
struct GlbHead {
  std::string bytes;
  std::uint64_t total = 0;
};
Result<GlbHead> glb_head_bytes(const nlohmann::json& tree, std::uint64_t bin_length, std::string_view too_large_text);

std::uint32_t read_u32_le(const char* p);

// The 12-byte file header and an 8-byte chunk header, read as written (nothing checked), for
// callers that look at a file's head without parsing it. Nothing when the bytes are too few.
struct GlbFileHeader {
  std::uint32_t magic = 0;
  std::uint32_t version = 0;
  std::uint32_t length = 0;  // of the whole file, as declared
};
struct GlbChunkHeader {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};
std::optional<GlbFileHeader> read_glb_file_header(std::string_view bytes);
std::optional<GlbChunkHeader> read_glb_chunk_header(std::string_view bytes, std::uint64_t offset);

}  // namespace velmora::glb
