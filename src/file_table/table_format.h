#pragma once
// The layout of the carried front-end file table, shared by the build tool that writes it and the
// program that reads it in place. All integers are little-endian.
//
// index:  IndexHeader
//         u32 displacement[slot_count]      one per bucket of the perfect hash
//         Entry entries[entry_count]        in hash position order
//         char paths[paths_size]            every path once, back to back
//         u32 digest_offset, digest_length  x digest_count, into the paths area
// blob:   the stored contents, each identical content once
#include <cstdint>
#include <string_view>

namespace velmora::file_table {

inline constexpr std::uint32_t index_magic = 0x54464d56;  // "VMFT"
inline constexpr std::uint32_t index_version = 1;

struct IndexHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint64_t hash_seed;
  std::uint32_t entry_count;
  std::uint32_t slot_count;
  std::uint32_t digest_count;
  std::uint32_t paths_size;
};
static_assert(sizeof(IndexHeader) == 32);

enum class Storage : std::uint32_t { raw = 0, brotli = 1 };

struct Entry {
  std::uint32_t path_offset;
  std::uint32_t path_length;
  std::uint64_t data_offset;
  std::uint32_t stored_size;
  std::uint32_t original_size;
  Storage storage;
  std::uint32_t reserved;
};
static_assert(sizeof(Entry) == 32);

// Seeded 64-bit hash of a path: FNV-1a over the bytes from a seeded state, then a strong mix.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

constexpr std::uint64_t path_hash(std::uint64_t seed, std::string_view path) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ mix64(seed);
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return mix64(h ^ path.size());
}

// Hash-and-displace: the bucket chooses a displacement d, and the key lands in slot
// (f1 + (d / n) * f2 + d % n) mod n. With d % n running through every slot, a bucket of one key
// always finds a free slot.
struct HashParts {
  std::uint32_t bucket;
  std::uint64_t f1, f2;
};

constexpr HashParts hash_parts(std::uint64_t hash, std::uint32_t slot_count, std::uint32_t entry_count) {
  const std::uint64_t second = mix64(hash ^ 0x9e3779b97f4a7c15ull);
  return {static_cast<std::uint32_t>((hash >> 32) % slot_count), (hash & 0xffffffffull) % entry_count,
          entry_count > 1 ? 1 + second % (entry_count - 1) : 0};
}

constexpr std::uint32_t entry_position(const HashParts& parts, std::uint32_t displacement, std::uint32_t entry_count) {
  const std::uint64_t d0 = displacement / entry_count, d1 = displacement % entry_count;
  return static_cast<std::uint32_t>((parts.f1 + (d0 * parts.f2) % entry_count + d1) % entry_count);
}

}  // namespace velmora::file_table
