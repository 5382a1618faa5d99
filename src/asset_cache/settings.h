#pragma once
// The asset cache's settings file "asset-cache-settings.json" in the data folder, the lock that
// every read-change-pass-save of it holds, and the capacity flag that lock guards.
#include <filesystem>

#include "platform/poisonable_lock.h"
#include "platform/result.h"
#include "records/settings_records.h"

namespace velmora::asset_cache {

inline constexpr std::uint64_t default_limit_gb = 5;

// Never fails: a missing, unreadable, over-4-MiB or unparsable file, or a limit outside 1..50,
// reads as limit 5 and nothing to clear.
records::Settings load_asset_cache_settings(const std::filesystem::path& data_dir);

// Compact, "limitGb" then "clear" (names sorted), through "asset-cache-settings.json.<pid>.tmp"
// flushed and renamed over the file. Fails with settings_save_failure_text, naming the file.
Status save_asset_cache_settings(const std::filesystem::path& data_dir, const records::Settings& settings);

// Held by the cache commands and each maintenance turn from loading the settings to the end.
platform::PoisonableLock& asset_cache_settings_lock();

// Set by a pass that finds the cache over its limit with nothing to clear; reset only by the
// clear and set-limit commands. Read and written under the settings lock.
bool& asset_cache_capacity_reached();

}  // namespace velmora::asset_cache
