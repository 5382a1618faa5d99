#pragma once
// What the asset cache counts: downloaded blobs of "vps-assets-v1" and server-built model folders
// of "local-models-v1". Nothing reached through a link is counted; local builds never are.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::asset_cache {

// Nanoseconds since the Unix epoch; 0 stands for "unknown" (the epoch itself).
using CacheTime = std::int64_t;

struct CacheScanEntry {
  std::filesystem::path path;
  std::string name;                // "blob/<2 digits>/<62 digits>" or "model/<key>"
  std::optional<std::string> key;  // the model folder's server cache key
  std::uint64_t size = 0;
  CacheTime modified = 0;  // the blob's, or the model's "entry.json" last-write time
  bool index = false;      // a blob with its ".index" marker
};

// Blobs first, then models, each in listing order. Never fails: what cannot be read is left out.
std::vector<CacheScanEntry> scan_asset_cache(const std::filesystem::path& data_dir);

// path is no link, and its canonical parent is the canonical root.
// The path with every link on it resolved; nothing when it does not lead anywhere.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

bool is_cache_child(const std::filesystem::path& root, const std::filesystem::path& path);

// A file's size, or a folder's total with no link anywhere inside; nothing otherwise.
std::optional<std::uint64_t> cache_tree_size(const std::filesystem::path& path);

CacheTime cache_time_of(const struct timespec& time);

}  // namespace velmora::asset_cache
