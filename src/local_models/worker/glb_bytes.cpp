/*
 * Splits a GLB file held in memory into its parsed JSON tree and a view of its binary chunk, and
 * builds whole GLB images. Parsing checks the 12-byte header, then the JSON chunk head at byte 12,
 * then reads the BIN chunk that follows the JSON data. Building goes through frame_glb_bytes,
 * which lays out the header and both chunk heads at their final size and leaves the BIN bytes
 * zeroed at bin_offset. assemble_glb_bytes then copies the data into that place.
 */
#include "local_models/worker/glb_bytes.h"

#include <nlohmann/json.hpp>

#include "records/json.h"

namespace velmora::glb {

namespace {

// Writes the lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
void append_u32_le(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::uint64_t padded(std::uint64_t length) { return (length + 3) / 4 * 4; }

}  // namespace

// The caller must supply four readable bytes. Casting through unsigned char keeps bytes of 0x80
// and above from sign-extending into the higher bits.
std::uint32_t read_u32_le(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

Result<std::string_view> read_glb_bin_chunk(std::string_view file, std::uint64_t& offset) {
  const std::uint64_t n = file.size();
  // Written as a subtraction so that an offset near the top of the range cannot overflow.
  if (offset > n || n - offset < 8) return fail("truncated GLB");
  const std::uint64_t length = read_u32_le(file.data() + offset);
  const std::uint32_t type = read_u32_le(file.data() + offset + 4);
  const std::uint64_t start = offset + 8;
  // The offset moves past the chunk before the type and length checks, so it has already moved
  // when either check fails.
  offset = start + length;
  if (type != kChunkBin) return fail("unexpected GLB chunk");
  if (length > n - start) return fail("invalid GLB chunk");
  return file.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

Result<std::string_view> parse_glb_bytes(std::string_view file, nlohmann::json& tree) {
  const std::uint64_t n = file.size();
  // The magic and version are read before the length field, so a short non-GLB input reports a bad
  // header rather than a truncated file.
  if (n < 8 || read_u32_le(file.data()) != kGlbMagic || read_u32_le(file.data() + 4) != 2) {
    return fail("invalid GLB header");
  }
  if (n < 12) return fail("truncated GLB");
  // The declared total must equal the input size exactly, so bytes after the last chunk are
  // refused.
  if (read_u32_le(file.data() + 8) != n) return fail("invalid GLB header");
  if (n < 20) return fail("truncated GLB");
  if (read_u32_le(file.data() + 16) != kChunkJson) return fail("unexpected GLB chunk");
  const std::uint64_t json_length = read_u32_le(file.data() + 12);
  if (json_length > n - 20) return fail("invalid GLB chunk");
  auto parsed = records::parse_json(file.substr(20, static_cast<std::size_t>(json_length)));
  if (!parsed) return fail(parsed.error());
  tree = std::move(*parsed);
  // The BIN chunk head follows the JSON data directly: with a 100-byte JSON chunk it is read at
  // byte 120.
  std::uint64_t offset = 20 + json_length;
  return read_glb_bin_chunk(file, offset);
}

void write_glb_chunk(std::string& out, std::uint32_t type, std::string_view data) {
  append_u32_le(out, static_cast<std::uint32_t>(data.size()));
  append_u32_le(out, type);
  out.append(data);
}

Result<GlbImage> frame_glb_bytes(const nlohmann::json& tree, std::uint64_t bin_length, std::string_view too_large_text) {
  std::string text = records::write_json(tree);
  // Spaces pad the JSON text, so the tree still parses after padding.
  text.resize(static_cast<std::size_t>(padded(text.size())), ' ');
  if (bin_length > kGlbByteLimit) return fail(std::string(too_large_text));
  const std::uint64_t bin_padded = padded(bin_length);
  // 28 is the 12-byte header plus two 8-byte chunk heads. With 10 bytes of text padded to 12 and 5
  // data bytes padded to 8, the total is 48.
  const std::uint64_t total = 28 + text.size() + bin_padded;
  if (total > kGlbByteLimit) return fail(std::string(too_large_text));

  GlbImage image;
  image.bytes.reserve(static_cast<std::size_t>(total));
  append_u32_le(image.bytes, kGlbMagic);
  append_u32_le(image.bytes, 2);
  append_u32_le(image.bytes, static_cast<std::uint32_t>(total));
  write_glb_chunk(image.bytes, kChunkJson, text);
  append_u32_le(image.bytes, static_cast<std::uint32_t>(bin_padded));
  append_u32_le(image.bytes, kChunkBin);
  image.bin_offset = image.bytes.size();
  // Zero-fills the BIN area, including its padding, up to the total size.
  image.bytes.resize(static_cast<std::size_t>(total), '\0');
  return image;
}

Result<std::string> assemble_glb_bytes(const nlohmann::json& tree, std::string_view bin, std::string_view too_large_text) {
  auto image = frame_glb_bytes(tree, bin.size(), too_large_text);
  if (!image) return fail(image.error());
  // Replaces bin.size() bytes with the same number of bytes, so the image keeps its size and the
  // zero padding after the data stays.
  image->bytes.replace(image->bin_offset, bin.size(), bin);
  return std::move(image->bytes);
}

}  // namespace velmora::glb
