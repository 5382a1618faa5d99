/*
 * Handles the GLB container in memory: little-endian 32-bit fields, a 12-byte file header, then a
 * JSON chunk and a BIN chunk, each behind an 8-byte length-and-type header. parse_glb_head checks
 * the header and both chunk headers against the file size and parses the JSON; parse_glb_bytes
 * applies it to a whole file. glb_head_bytes builds everything before the BIN data, and
 * assemble_glb_bytes adds the data and the zero padding to make the full file image.
 */
#include "glb/glb_bytes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "records/json.h"

namespace velmora::glb {

namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
  // Writes the low byte first.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8.
std::uint64_t padded(std::uint64_t length) { return (length + 3) / 4 * 4; }

}  // namespace

std::uint32_t read_u32_le(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

std::optional<GlbFileHeader> read_glb_file_header(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  return GlbFileHeader{read_u32_le(bytes.data()), read_u32_le(bytes.data() + 4), read_u32_le(bytes.data() + 8)};
}

std::optional<GlbChunkHeader> read_glb_chunk_header(std::string_view bytes, std::uint64_t offset) {
  // The offset is compared before subtracting, so the subtraction cannot wrap.
  if (offset > bytes.size() || bytes.size() - offset < 8) return std::nullopt;
  const char* at = bytes.data() + offset;
  return GlbChunkHeader{read_u32_le(at), read_u32_le(at + 4)};
}

Result<std::string_view> read_glb_bin_chunk(std::string_view file, std::uint64_t& offset) {
  const std::uint64_t n = file.size();
  if (offset > n || n - offset < 8) return fail("truncated GLB");
  const std::uint64_t length = read_u32_le(file.data() + offset);
  const std::uint32_t type = read_u32_le(file.data() + offset + 4);
  const std::uint64_t start = offset + 8;
  // The offset moves past the claimed chunk before its type and length are checked, so a failed
  // call still advances it.
  offset = start + length;
  if (type != kChunkBin) return fail("unexpected GLB chunk");
  if (length > n - start) return fail("invalid GLB chunk");
  return file.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

std::uint64_t glb_head_length(std::string_view first_bytes, std::uint64_t file_size) {
  // A file shorter than 20 bytes needs all of itself. Example: a 1000-byte file with a JSON length
  // of 400 needs 428 bytes: 12 header, 8 chunk header, 400 JSON, then 8 for the BIN chunk header.
  if (first_bytes.size() < 20 || file_size < 20) return file_size < 20 ? file_size : 20;
  const std::uint64_t json_length = read_u32_le(first_bytes.data() + 12);
  // When the claimed JSON length exceeds the file, only 20 bytes are asked for, and parse_glb_head
  // then rejects the length.
  if (json_length > file_size - 20) return 20;
  return std::min<std::uint64_t>(file_size, 28 + json_length);
}

Result<ChunkSpan> parse_glb_head(std::string_view head, std::uint64_t n, nlohmann::json& tree) {
  if (n < 8 || head.size() < 8 || read_u32_le(head.data()) != kGlbMagic || read_u32_le(head.data() + 4) != 2) {
    return fail("invalid GLB header");
  }
  if (n < 12) return fail("truncated GLB");
  // The declared total length must equal the file size exactly.
  if (read_u32_le(head.data() + 8) != n) return fail("invalid GLB header");
  if (n < 20) return fail("truncated GLB");
  if (read_u32_le(head.data() + 16) != kChunkJson) return fail("unexpected GLB chunk");
  const std::uint64_t json_length = read_u32_le(head.data() + 12);
  if (json_length > n - 20) return fail("invalid GLB chunk");
  if (head.size() < glb_head_length(head, n)) return fail("truncated GLB");  // the caller read too little
  auto parsed = records::parse_json(head.substr(20, static_cast<std::size_t>(json_length)));
  if (!parsed) return fail(parsed.error());
  tree = std::move(*parsed);
  // Chunk 1, as read_glb_bin_chunk checks it.
  const std::uint64_t offset = 20 + json_length;
  // This cannot wrap, because json_length was already held to at most n - 20.
  if (n - offset < 8) return fail("truncated GLB");
  const std::uint64_t length = read_u32_le(head.data() + offset);
  if (read_u32_le(head.data() + offset + 4) != kChunkBin) return fail("unexpected GLB chunk");
  if (length > n - offset - 8) return fail("invalid GLB chunk");
  return ChunkSpan{offset + 8, length};
}

Result<std::string_view> parse_glb_bytes(std::string_view file, nlohmann::json& tree) {
  auto span = parse_glb_head(file, file.size(), tree);
  if (!span) return fail(span.error());
  return file.substr(static_cast<std::size_t>(span->offset), static_cast<std::size_t>(span->length));
}

void write_glb_chunk(std::string& out, std::uint32_t type, std::string_view data) {
  append_u32_le(out, static_cast<std::uint32_t>(data.size()));
  append_u32_le(out, type);
  out.append(data);
}

Result<GlbHead> glb_head_bytes(const nlohmann::json& tree, std::uint64_t bin_length, std::string_view too_large_text) {
  std::string text = records::write_json(tree);
  // The JSON is padded with spaces to a multiple of 4.
  text.resize(static_cast<std::size_t>(padded(text.size())), ' ');
  // bin_length is checked before padding, so padded() cannot overflow.
  if (bin_length > kGlbByteLimit) return fail(std::string(too_large_text));
  const std::uint64_t bin_padded = padded(bin_length);
  // 28 is the 12-byte file header plus two 8-byte chunk headers.
  const std::uint64_t total = 28 + text.size() + bin_padded;
  if (total > kGlbByteLimit) return fail(std::string(too_large_text));

  GlbHead head;
  head.total = total;
  head.bytes.reserve(28 + text.size());
  append_u32_le(head.bytes, kGlbMagic);
  append_u32_le(head.bytes, 2);
  append_u32_le(head.bytes, static_cast<std::uint32_t>(total));
  write_glb_chunk(head.bytes, kChunkJson, text);
  // The BIN chunk header records the padded length. The zero padding itself comes from
  // assemble_glb_bytes or from a streaming writer.
  append_u32_le(head.bytes, static_cast<std::uint32_t>(bin_padded));
  append_u32_le(head.bytes, kChunkBin);
  return head;
}

Result<std::string> assemble_glb_bytes(const nlohmann::json& tree, std::string_view bin,
                                       std::string_view too_large_text) {
  auto head = glb_head_bytes(tree, bin.size(), too_large_text);
  if (!head) return fail(head.error());
  std::string out;
  out.reserve(static_cast<std::size_t>(head->total));  // the output is allocated once
  out += head->bytes;
  out += bin;
  // resize appends the zeros that pad the BIN data up to total.
  out.resize(static_cast<std::size_t>(head->total), '\0');
  return out;
}

}  // namespace velmora::glb
