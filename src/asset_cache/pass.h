#pragma once
// The maintenance pass: deletes the entries named for clearing and, while the cache is over its
// limit, the least recently written others; never a leased, just-written or index entry for size,
// and never anything reached through a link. It also removes what ended processes left behind,
// and, whatever its age, what no reader trusts where the caches keep their own: a link, a pipe or a
// folder in a file's place (a link itself, never what it leads to).
#include <filesystem>

#include "asset_cache/scan.h"
#include "platform/result.h"
#include "records/settings_records.h"

namespace velmora::asset_cache {

// The caller holds the settings lock. Does nothing while the cache has users or another pass
// runs. Deleted names leave settings.clear. Fails only with "The cache is unavailable.".
Status enforce_asset_cache(const std::filesystem::path& data_dir, records::Settings& settings,
                           std::uint64_t limit_bytes, CacheTime now);

// Now, as the pass compares entry times with it.
CacheTime cache_time_now();

// Entries younger than this stay, and so do leftovers of ended processes.
inline constexpr CacheTime minimum_age = 30'000'000'000;

}  // namespace velmora::asset_cache
