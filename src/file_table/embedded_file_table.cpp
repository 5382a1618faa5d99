/*
 * Opens the front-end file table carried in the program and answers path lookups from it, reading
 * the index and blob in place. `open` checks the header, works out where the displacement, entry,
 * path and digest areas start, and checks every entry and digest range against the index and blob
 * sizes before the table is handed out. `lookup` then reads those areas directly. It hashes the
 * path to a bucket, turns that bucket's displacement into a single entry slot and confirms the
 * stored path. It returns raw bytes unchanged, or brotli data decoded to the entry's original
 * size.
 */
#include "file_table/embedded_file_table.h"

#include <brotli/decode.h>

#include <cstring>

#include "file_table/table_format.h"
#include "shell/file_table.h"

namespace velmora::file_table {
namespace {

using file_table::Entry;
using file_table::IndexHeader;

// The bytes are copied rather than cast, so an offset needs no alignment for `T`. The caller must
// know that offset plus `sizeof(T)` lies inside `bytes`.
template <class T>
T read_at(std::string_view bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Checks offset + length <= size without forming the sum, so huge values cannot wrap around. For
// example, offset 10, length 5 and size 12 give 5 <= 2, which is false.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace

Result<std::shared_ptr<const EmbeddedFileTable>> EmbeddedFileTable::open(std::string_view index,
                                                                         std::string_view blob) {
  // The whole header must be present before it is copied out.
  if (index.size() < sizeof(IndexHeader)) return fail("file table index is truncated");
  const auto header = read_at<IndexHeader>(index, 0);
  if (header.magic != file_table::index_magic || header.version != file_table::index_version)
    return fail("file table index has an unknown format");
  // An empty table has zero entries and zero slots. A nonempty table needs both, because
  // `hash_parts` takes each count as a modulus.
  if ((header.entry_count == 0) != (header.slot_count == 0)) return fail("file table index is damaged");

  std::shared_ptr<EmbeddedFileTable> table(new EmbeddedFileTable());
  table->index_ = index;
  table->blob_ = blob;
  table->seed_ = header.hash_seed;
  table->entry_count_ = header.entry_count;
  table->slot_count_ = header.slot_count;
  table->displacements_at_ = sizeof(IndexHeader);
  // The area offsets are computed in 64 bits. For example, 3 slots and 2 entries put the
  // displacements at 32, the entries at 44 and the paths at 108.
  table->entries_at_ = table->displacements_at_ + std::uint64_t{header.slot_count} * 4;
  table->paths_at_ = table->entries_at_ + std::uint64_t{header.entry_count} * sizeof(Entry);
  const std::uint64_t digests_at = table->paths_at_ + std::uint64_t{header.paths_size};
  // The digest list comes after every other area. This single check therefore also places the
  // displacement, entry and path areas inside the index.
  if (!within(digests_at, std::uint64_t{header.digest_count} * 8, index.size()))
    return fail("file table index is truncated");

  for (std::uint32_t i = 0; i < header.entry_count; ++i) {
    const auto entry = read_at<Entry>(index, table->entries_at_ + std::size_t{i} * sizeof(Entry));
    // Each path must lie in the paths area and each content in the blob, with a known storage
    // kind. Raw content is copied out as the file, so its stored and original sizes must match.
    if (!within(entry.path_offset, entry.path_length, header.paths_size) ||
        !within(entry.data_offset, entry.stored_size, blob.size()) ||
        (entry.storage != file_table::Storage::raw && entry.storage != file_table::Storage::brotli) ||
        (entry.storage == file_table::Storage::raw && entry.stored_size != entry.original_size))
      return fail("file table entry " + std::to_string(i) + " is damaged");
  }
  for (std::uint32_t i = 0; i < header.digest_count; ++i) {
    const auto offset = read_at<std::uint32_t>(index, digests_at + std::size_t{i} * 8);
    const auto length = read_at<std::uint32_t>(index, digests_at + std::size_t{i} * 8 + 4);
    if (!within(offset, length, header.paths_size)) return fail("file table digest list is damaged");
    table->digests_.emplace_back(index.substr(table->paths_at_ + offset, length));
  }
  return std::shared_ptr<const EmbeddedFileTable>(std::move(table));
}

std::optional<shell::PageFile> EmbeddedFileTable::lookup(const std::string& path) const {
  // With no entries there is nothing to hash into, and the counts would be zero moduli.
  if (entry_count_ == 0) return std::nullopt;
  const auto parts = file_table::hash_parts(file_table::path_hash(seed_, path), slot_count_, entry_count_);
  const auto displacement = read_at<std::uint32_t>(index_, displacements_at_ + std::size_t{parts.bucket} * 4);
  const auto slot = file_table::entry_position(parts, displacement, entry_count_);
  const auto entry = read_at<Entry>(index_, entries_at_ + std::size_t{slot} * sizeof(Entry));
  // The perfect hash sends every path somewhere: only the stored path decides a hit.
  if (index_.substr(paths_at_ + entry.path_offset, entry.path_length) != path) return std::nullopt;

  const std::string_view stored = blob_.substr(entry.data_offset, entry.stored_size);
  shell::PageFile file{{}, shell::content_type_for(path)};
  if (entry.storage == file_table::Storage::raw) {
    file.bytes.assign(stored);
    return file;
  }
  file.bytes.resize(entry.original_size);
  std::size_t decoded = file.bytes.size();
  const auto status = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const std::uint8_t*>(stored.data()),
                                              &decoded, reinterpret_cast<std::uint8_t*>(file.bytes.data()));
  // A decode error, or a size other than the recorded original size, is treated as a miss.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size) return std::nullopt;
  return file;
}

}  // namespace velmora::file_table
