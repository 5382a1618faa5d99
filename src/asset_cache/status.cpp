#include "asset_cache/status.h"

#include "asset_cache/gate.h"
#include "asset_cache/scan.h"
#include "asset_cache/settings.h"

namespace velmora::asset_cache {

AssetCacheStatus compute_asset_cache_status(const std::filesystem::path& data_dir, const records::Settings& settings) {
  const std::set<std::string> leased = leased_asset_cache_keys();
  AssetCacheStatus status;
  for (const auto& entry : scan_asset_cache(data_dir)) {
    status.used_bytes += entry.size;
    if (entry.key && leased.contains(*entry.key)) status.in_use_bytes += entry.size;
  }
  status.limit_gb = settings.limit_gb;
  status.pending_clear = !settings.clear.empty();
  status.capacity_reached = asset_cache_capacity_reached();
  return status;
}

std::string asset_cache_status_json(const AssetCacheStatus& status) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return "{\"limitGb\":" + std::to_string(status.limit_gb) + ",\"usedBytes\":" + std::to_string(status.used_bytes) +
         ",\"inUseBytes\":" + std::to_string(status.in_use_bytes) + ",\"pendingClear\":" + flag(status.pending_clear) +
         ",\"capacityReached\":" + flag(status.capacity_reached) + "}";
}

}  // namespace velmora::asset_cache
