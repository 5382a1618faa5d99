#pragma once
// Path rules and the on-disk store of model cache folders: one folder per key under a cache root,
// holding the built files and "entry.json". A key folder appears or is swapped only through one
// rename, so it is complete, never half written; readers trust nothing on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "glb/glb_bytes.h"
#include "platform/result.h"
#include "records/cache_entry.h"

namespace velmora::model_cache {

inline constexpr std::uint64_t kCacheEntryFileLimit = 262'144;
inline constexpr std::uint64_t kModelFileLimit = glb::kGlbFileLimit;

// Canonical path of the existing key folder directly inside root (links resolved).
Result<std::filesystem::path> cache_key_dir(const std::filesystem::path& root, std::string_view key);

// Canonical path of the regular file named `name` directly inside the canonical folder.
Result<std::filesystem::path> resolve_asset_path(const std::filesystem::path& folder, std::string_view name);

// Names of the files in a key folder: letters, digits, "-", "." and "_".
bool is_valid_asset_name(std::string_view name);

// The whole file, refused with "asset too large" past limit bytes; never reads more than limit + 1.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);

// The same from an open descriptor's current place.
Result<std::string> read_limited(int fd, std::uint64_t limit);

// A GLB 2 header whose declared length (20 bytes to 384 MiB) equals the file's size.
bool is_valid_glb_file(const std::filesystem::path& path);
bool is_valid_glb(int fd);

// Keys of server-built models: "0000000000000002-e", decimal digits, "-", 40 hexadecimal digits.
bool is_cache_entry_key(std::string_view key);

// The bytes of the folder's "entry.json" (at most 256 KiB), for the record reader.
Result<std::string> read_cache_entry_text(const std::filesystem::path& folder);

// The checks a parsed entry must pass to be used: it names this key and its model asset is a
// valid GLB directly inside the folder, no link. Fails with "invalid model entry".
Status check_cache_entry_model(const std::filesystem::path& folder, std::string_view key, std::string_view entry_key,
                               std::string_view model_asset, const std::map<std::string, std::string>& files);

// The name start of every staging folder in a cache root.
inline constexpr const char* cache_stage_prefix = "stage-";

// A new, empty staging folder "stage-<pid>-<ns>" directly in the (existing) root.
Result<std::filesystem::path> create_cache_staging_dir(const std::filesystem::path& root);

// Decides whether an existing key folder may be answered from, exactly as a reused entry would.
using CacheEntryUsable = std::function<bool(const std::filesystem::path& key_dir)>;

enum class StoreOutcome {
  Stored,      // the staging folder now is the key folder
  WinnerKept,  // another store got there first with a usable entry; answer from that one
};

// What a store does with a folder already at the key.
enum class ExistingKeyDir {
  Keep,     // stores racing without a lock: the first folder published wins
  Replace,  // the caller holds the build lock and found the entry there not reusable
};

// Writes entry_json into the staging folder, flushes every staged file and publishes the folder
// with publish_cache_folder.
Result<StoreOutcome> store_cache_entry(const std::filesystem::path& root, const std::filesystem::path& staging,
                                       std::string_view key, std::string_view entry_json,
                                       const CacheEntryUsable& winner_usable,
                                       ExistingKeyDir existing = ExistingKeyDir::Keep);

// Publishes a written and flushed staging folder as root/key. An existing key folder is kept, or
// with Replace swapped out in one rename and deleted, so readers of the key always find an entry.
// A file or link at the key is no entry and is removed (the link, never what it points at). The
// staging folder is the caller's to delete afterwards.
Result<StoreOutcome> publish_cache_folder(const std::filesystem::path& root, const std::filesystem::path& staging,
                                          std::string_view key, const CacheEntryUsable& winner_usable,
                                          ExistingKeyDir existing);

// The usable entry of a key folder (canonical, from cache_key_dir): "entry.json" parses as one
// CacheEntry, names this key, and its model asset is a valid GLB directly in the folder. Its other
// files are checked by whoever reuses the entry or serves one of them (entry_files.h).
Result<records::CacheEntry> load_cache_entry(const std::filesystem::path& folder, std::string_view key);

// Stores the staged build under its key with `entry` as "entry.json". Gives back the entry now in
// place: the one passed in, or the usable entry of a store that got there first.
Result<records::CacheEntry> store_cache_entry(const std::filesystem::path& root, const std::filesystem::path& staging,
                                              std::string_view key, records::CacheEntry entry,
                                              ExistingKeyDir existing = ExistingKeyDir::Keep);

// Archive identity: SipHash-1-3 (zero key) over the path's components, the size and the last
// write time as a Windows file time.
std::uint64_t archive_stamp_hash(std::string_view path, std::uint64_t size, std::uint64_t file_time);

// The stamp of local keys whose models a chosen decompiler builds: SipHash-1-3 (zero key) over the
// archive's stamp, the program's canonical path, its size and its last write time as a Windows
// file time. The carried decompiler's keys keep the archive's stamp as it is.
std::uint64_t chosen_decompiler_stamp(std::uint64_t archive_stamp, std::string_view program, std::uint64_t size,
                                      std::uint64_t file_time);

// 100-nanosecond intervals since 1601-01-01 UTC.
std::uint64_t unix_to_file_time(std::int64_t seconds, std::int64_t nanoseconds);

struct ArchiveStamp {
  std::filesystem::path archive;
  std::uint64_t stamp = 0;
};

using ArchiveLocator = std::function<std::optional<std::filesystem::path>()>;

// The saved archive, else the one found through Steam, with its stamp.
Result<ArchiveStamp> archive_stamp(const ArchiveLocator& saved_archive, const ArchiveLocator& find_archive);

// The stamp as the 16 lower-case hexadecimal digits that begin every local cache key.
std::string stamp_hex(std::uint64_t stamp);

}  // namespace velmora::model_cache
