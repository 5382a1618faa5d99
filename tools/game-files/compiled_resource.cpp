/*
 * Writes and reads a small binary resource made of a 16-byte header, a table of 12-byte block
 * entries (four-character tag, offset, size), then a reference block and a payload block, each
 * padded to a multiple of 4 bytes. All numbers are little-endian, and every offset counts from the
 * field that holds it, so a reader adds the field's own position. build_compiled_resource fills
 * the header and table last, once the block positions are known. read_payload_block walks the
 * table to the block tagged "VLMP".
 */
#include "compiled_resource.h"

#include <cstring>

namespace velmora::game_files {
namespace {

void put_u32_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

void put_u64_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

// Each reference's id is this hash of its name: each byte is xored in, then the hash is multiplied
// by the constant.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

void pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> build_compiled_resource(const std::vector<std::string>& references,
                                                  std::string_view payload) {
  constexpr std::size_t table_start = 16;
  constexpr std::size_t block_count = 2;
  // The header plus a two-entry table; these 40 bytes stay zero until the end of the function
  // fills them.
  std::vector<std::uint8_t> out(table_start + 12 * block_count, 0);
  put_u32_at(out, 4, 12);  // header version 12, type version 0
  put_u32_at(out, 8, 8);   // the block table follows the 16-byte header
  put_u32_at(out, 12, block_count);

  // "RERL": table offset, count, then 16-byte entries (id, name offset from the field), then the names.
  const std::size_t rerl_start = out.size();
  out.resize(rerl_start + 8 + 16 * references.size(), 0);
  put_u32_at(out, rerl_start, 8);
  put_u32_at(out, rerl_start + 4, static_cast<std::uint32_t>(references.size()));
  for (std::size_t k = 0; k < references.size(); ++k) {
    const std::size_t entry = rerl_start + 8 + 16 * k;
    put_u64_at(out, entry, fnv1a(references[k]));
    // The name offset counts from this field at entry + 8. For example, with one reference the
    // field sits at 56 and the name at 64, giving 8; later names sit past the earlier ones.
    put_u64_at(out, entry + 8, static_cast<std::uint64_t>(out.size() - (entry + 8)));
    out.insert(out.end(), references[k].begin(), references[k].end());
    out.push_back(0);
  }
  pad4(out);
  const std::size_t rerl_size = out.size() - rerl_start;

  const std::size_t payload_start = out.size();
  out.insert(out.end(), payload.begin(), payload.end());
  const std::size_t payload_size = payload.size();
  pad4(out);

  // Table offsets count from their own offset field. With no references the RERL block starts at
  // 40 and its field sits at 20, giving 20; the payload starts at 48 and its field sits at 32,
  // giving 16.
  std::memcpy(out.data() + table_start, "RERL", 4);
  put_u32_at(out, table_start + 4, static_cast<std::uint32_t>(rerl_start - (table_start + 4)));
  put_u32_at(out, table_start + 8, static_cast<std::uint32_t>(rerl_size));
  std::memcpy(out.data() + table_start + 12, "VLMP", 4);
  put_u32_at(out, table_start + 16, static_cast<std::uint32_t>(payload_start - (table_start + 16)));
  put_u32_at(out, table_start + 20, static_cast<std::uint32_t>(payload_size));
  // The total size is written last, after the final padding.
  put_u32_at(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

Result<std::string> read_payload_block(std::span<const std::uint8_t> resource) {
  if (resource.size() < 16) return fail("Truncated resource header");
  // The word at 8 is relative to itself, so the table begins at 8 plus that value, which is 16 for
  // what build_compiled_resource writes.
  const std::uint64_t table = 8 + static_cast<std::uint64_t>(get_u32(resource, 8));
  const std::uint64_t count = get_u32(resource, 12);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = table + 12 * i;
    // An entry that runs past the end stops the scan, and the call then reports no payload block.
    if (at + 12 > resource.size()) break;
    if (std::memcmp(resource.data() + at, "VLMP", 4) != 0) continue;
    // The block starts at the offset field's position plus its value; the first VLMP entry found
    // wins.
    const std::uint64_t start = at + 4 + get_u32(resource, at + 4);
    const std::uint64_t size = get_u32(resource, at + 8);
    if (start + size > resource.size()) return fail("Truncated payload block");
    return std::string(reinterpret_cast<const char*>(resource.data() + start), size);
  }
  return fail("Resource has no payload block");
}

}  // namespace velmora::game_files
