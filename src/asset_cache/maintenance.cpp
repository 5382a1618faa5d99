/*
 * Carries out the cache commands and the background turn. Each resolves the data folder, loads the
 * settings, runs a pass through enforce_asset_cache, saves what changed and, for the commands,
 * reports the status. A detached thread repeats the turn forever.
 */
#include "asset_cache/maintenance.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "asset_cache/pass.h"
#include "asset_cache/settings.h"
#include "platform/data_dir.h"

namespace velmora::asset_cache {

using platform::PoisonableLock;
using platform::resolve_data_dir;

namespace {

// Converts gigabytes to bytes by a shift of 30: 50 gives 53,687,091,200 and 1 gives 1,073,741,824.
std::uint64_t limit_bytes(const records::Settings& settings) { return settings.limit_gb << 30; }

}  // namespace

Result<AssetCacheStatus> asset_cache_status() {
  PoisonableLock::Guard guard(asset_cache_settings_lock());
  if (guard.poisoned()) return fail(settings_unavailable_text);
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  return compute_asset_cache_status(*data, load_asset_cache_settings(*data));
}

Result<AssetCacheStatus> set_asset_cache_limit(std::uint64_t limit_gb) {
  PoisonableLock::Guard guard(asset_cache_settings_lock());
  if (guard.poisoned()) return fail(settings_unavailable_text);
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  records::Settings settings = load_asset_cache_settings(*data);
  settings.limit_gb = limit_gb;
  // The new limit is saved before the pass, so it persists even when the pass fails or finds the
  // cache busy. The second save records the names the pass removed from "clear".
  if (auto saved = save_asset_cache_settings(*data, settings); !saved) return fail(std::move(saved.error()));
  // The flag is reset so the pass decides afresh. The pass sets it again only when the total still
  // exceeds the limit with nothing named for clearing.
  asset_cache_capacity_reached() = false;
  if (auto pass = enforce_asset_cache(*data, settings, limit_bytes(settings), cache_time_now()); !pass)
    return fail(std::move(pass.error()));
  if (auto saved = save_asset_cache_settings(*data, settings); !saved) return fail(std::move(saved.error()));
  return compute_asset_cache_status(*data, settings);
}

Result<AssetCacheStatus> clear_asset_cache() {
  PoisonableLock::Guard guard(asset_cache_settings_lock());
  if (guard.poisoned()) return fail(settings_unavailable_text);
  auto data = resolve_data_dir();
  if (!data) return fail(std::move(data.error()));
  records::Settings settings = load_asset_cache_settings(*data);
  asset_cache_capacity_reached() = false;
  // Every scanned entry is named for clearing. Entries the pass skips (leased, too young, out of
  // place or busy) stay named in the saved settings, and later turns retry them.
  for (const auto& entry : scan_asset_cache(*data)) settings.clear.insert(entry.name);
  if (auto pass = enforce_asset_cache(*data, settings, limit_bytes(settings), cache_time_now()); !pass)
    return fail(std::move(pass.error()));
  if (auto saved = save_asset_cache_settings(*data, settings); !saved) return fail(std::move(saved.error()));
  return compute_asset_cache_status(*data, settings);
}

void asset_cache_maintenance_turn() {
  // The data folder is resolved before the lock is taken; a failure there or a poisoned lock ends
  // the turn without a report.
  auto data = resolve_data_dir();
  PoisonableLock::Guard guard(asset_cache_settings_lock());
  if (!data || guard.poisoned()) return;
  records::Settings settings = load_asset_cache_settings(*data);
  const auto before = settings.clear;
  (void)enforce_asset_cache(*data, settings, limit_bytes(settings), cache_time_now());
  // "clear" only ever loses names in a pass, so a changed set is a smaller one.
  if (settings.clear != before) (void)save_asset_cache_settings(*data, settings);
}

Status start_asset_cache_maintenance_thread() {
  try {
    // The sleep comes first, so the first turn runs 15 seconds after start. The loop never
    // returns, and being detached the thread is never joined.
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(15));
        asset_cache_maintenance_turn();
      }
    }).detach();
  } catch (const std::system_error& error) {
    return fail(std::string("The cache maintenance could not start: ") + error.what());
  }
  return {};
}

}  // namespace velmora::asset_cache
