/*
 * Builds the cache commands' answer from a fresh scan, the loaded settings and the capacity flag,
 * and writes it through the record declared in status.h.
 */
#include "asset_cache/status.h"

#include "asset_cache/gate.h"
#include "asset_cache/scan.h"
#include "asset_cache/settings.h"
#include "records/record_io.h"

namespace velmora::asset_cache {

AssetCacheStatus compute_asset_cache_status(const std::filesystem::path& data_dir, const records::Settings& settings) {
  const std::set<std::string> leased = leased_asset_cache_keys();
  AssetCacheStatus status;
  for (const auto& entry : scan_asset_cache(data_dir)) {
    status.used_bytes += entry.size;
    // Only entries whose key is leased count as in use; a leased 300-byte model folder adds 300 to
    // both totals.
    if (entry.key && leased.contains(*entry.key)) status.in_use_bytes += entry.size;
  }
  status.limit_gb = settings.limit_gb;
  status.pending_clear = !settings.clear.empty();
  status.capacity_reached = asset_cache_capacity_reached();
  return status;
}

std::string asset_cache_status_json(const AssetCacheStatus& status) {
  // Numbers and flags only: the record writer has no text to refuse.
  return records::write_text(status).value();
}

}  // namespace velmora::asset_cache

VELMORA_RECORD_IO(velmora::asset_cache::AssetCacheStatus);
