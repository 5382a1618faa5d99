#pragma once
// The cache commands' work and the maintenance thread's turn, each holding the settings lock
// from loading the settings to the end.
#include "asset_cache/status.h"
#include "platform/result.h"

namespace velmora::asset_cache {

inline constexpr const char* settings_unavailable_text = "Cache settings are unavailable.";

Result<AssetCacheStatus> asset_cache_status();
// limit_gb lies in 1..50 (the command checks it).
Result<AssetCacheStatus> set_asset_cache_limit(std::uint64_t limit_gb);
Result<AssetCacheStatus> clear_asset_cache();

// One turn of the maintenance thread without its sleep: a pass with the saved limit; the settings
// are saved only when the pass changed "clear". Reports nothing.
void asset_cache_maintenance_turn();

// Starts the detached thread that runs a turn every 15 seconds until the process ends.
Status start_asset_cache_maintenance_thread();

}  // namespace velmora::asset_cache
