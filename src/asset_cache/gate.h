#pragma once
// The gate of the asset cache: every user enters before touching a cache folder and leaves when
// done, so a clearing or maintenance pass never runs while anyone is inside.
#include <filesystem>

#include "platform/result.h"

namespace velmora {

// Waits while a pass runs, then counts the caller as a user. Fails with "The cache is
// unavailable." when the cache state is broken.
Status enter_asset_cache();
void leave_asset_cache();

// One use, given back on every exit.
class AssetCacheUse {
 public:
  static Result<AssetCacheUse> enter();
  AssetCacheUse(AssetCacheUse&& other) noexcept : active_(other.active_) { other.active_ = false; }
  AssetCacheUse(const AssetCacheUse&) = delete;
  AssetCacheUse& operator=(const AssetCacheUse&) = delete;
  AssetCacheUse& operator=(AssetCacheUse&&) = delete;
  ~AssetCacheUse() {
    if (active_) leave_asset_cache();
  }

 private:
  AssetCacheUse() = default;
  bool active_ = true;
};

// Number of users inside now.
std::size_t asset_cache_users();

// Marks a server entry as used now: its "entry.json" gets the current last-write time.
Status touch_cache_entry(const std::filesystem::path& key_dir);

}  // namespace velmora
