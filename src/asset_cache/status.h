#pragma once
// The answer of the cache commands: the limit, what the cache holds, what the page holds leases
// on, and whether a clear is pending or the limit was reached.
#include <cstdint>
#include <filesystem>
#include <string>

#include "records/record.h"
#include "records/settings_records.h"

namespace velmora::asset_cache {

struct AssetCacheStatus {
  std::uint64_t limit_gb = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t in_use_bytes = 0;
  bool pending_clear = false;
  bool capacity_reached = false;
};
inline auto record_declaration(const AssetCacheStatus*) {
  using namespace records::declare;
  using R = AssetCacheStatus;
  return record<R>("AssetCacheStatus", required("limitGb", &R::limit_gb), required("usedBytes", &R::used_bytes),
                   required("inUseBytes", &R::in_use_bytes), required("pendingClear", &R::pending_clear),
                   required("capacityReached", &R::capacity_reached));
}

// A fresh scan against the leased keys; the caller holds the settings lock. Never fails.
AssetCacheStatus compute_asset_cache_status(const std::filesystem::path& data_dir, const records::Settings& settings);

// {"limitGb":…,"usedBytes":…,"inUseBytes":…,"pendingClear":…,"capacityReached":…}
std::string asset_cache_status_json(const AssetCacheStatus& status);

}  // namespace velmora::asset_cache
