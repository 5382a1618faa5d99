/*
 * Finds the external-reference block of a compiled resource within its first bytes and returns the
 * names it references. The header's block table is scanned for a "RERL" descriptor, whose
 * self-relative offset locates a data area. That area holds a table of 16-byte records whose last
 * eight bytes are a self-relative offset to a NUL-terminated name, read through
 * resource_string_at. Each offset is compared with the bytes given before it is used, so a short
 * head either fails or yields no block.
 */
#include "vpk/resource_references.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vpk/vpk.h"

namespace velmora::vpk {
namespace {

// Little-endian: byte at+3 is shifted in first and ends up most significant. The caller has
// checked that four bytes exist at `at`.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | bytes[at + static_cast<std::uint64_t>(k)];
  return value;
}

// The same little-endian read for eight bytes, made signed so that an offset can point backwards.
std::int64_t read_i64(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = (value << 8) | bytes[at + static_cast<std::uint64_t>(k)];
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<std::vector<std::string>> read_resource_references(std::span<const std::uint8_t> head) {
  const std::uint64_t n = head.size();
  if (n < 16) return fail("Truncated resource header");
  // The block offset counts from its own field at byte 8, hence the 8 + block_offset below.
  const std::uint64_t block_offset = read_u32(head, 8);
  const std::uint64_t block_count = read_u32(head, 12);
  // Only descriptors that could fit in the bytes read are examined, however many the header claims.
  const std::uint64_t examined = std::min(block_count, n / 12);
  std::uint64_t descriptor = 0;
  bool found = false;
  for (std::uint64_t i = 0; i < examined; ++i) {
    // Descriptors are 12 bytes apart; one whose tag would run past the head is passed over instead
    // of failing.
    const std::uint64_t at = 8 + block_offset + 12 * i;
    if (at + 4 > n) continue;
    if (std::memcmp(head.data() + at, "RERL", 4) == 0) {
      descriptor = at;
      found = true;
      break;
    }
  }
  if (!found) return std::vector<std::string>{};

  if (descriptor + 12 > n) return fail("Truncated resource header");
  // The data offset counts from its own field, four bytes into the descriptor, and the size
  // follows it at +8.
  const std::uint64_t data_start = descriptor + 4 + read_u32(head, descriptor + 4);
  const std::uint64_t data_size = read_u32(head, descriptor + 8);
  if (data_start + data_size > n) return fail("Truncated clip references");
  if (data_size < 8) return fail("Truncated resource header");
  const auto data = head.subspan(data_start, data_size);

  const std::uint64_t table_offset = read_u32(data, 0);
  const std::uint64_t count = read_u32(data, 4);
  // Dividing instead of multiplying keeps 16 * count from overflowing; e.g. 40 bytes after the
  // table offset allow at most 2 records.
  if (table_offset > data_size || (data_size - table_offset) / 16 < count) return fail("Invalid clip reference count");

  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t field = table_offset + 16 * k + 8;
    const std::int64_t relative = read_i64(data, field);
    std::int64_t position = 0;
    // The offset is relative to its own field. The overflow builtin and the sign test reject
    // positions that wrap or fall before the data, and resource_string_at rejects those past its
    // end.
    if (__builtin_add_overflow(static_cast<std::int64_t>(field), relative, &position) || position < 0) {
      return fail("Invalid clip reference offset");
    }
    std::size_t cursor = static_cast<std::size_t>(position);
    auto name = resource_string_at(data, cursor);
    if (!name) return fail(name.error());
    // An empty name fails the whole read instead of being skipped.
    if (!*name) return fail("Empty clip reference");
    names.emplace_back(**name);
  }
  return names;
}

}  // namespace velmora::vpk
