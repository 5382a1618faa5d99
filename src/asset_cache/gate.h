#pragma once
// The gate of the asset cache: every user enters before touching a cache folder and leaves when
// done, so a clearing or maintenance pass never runs while anyone is inside. Beside it, the lease
// table through which the page protects the server models it shows.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::asset_cache {

inline constexpr const char* cache_unavailable_text = "The cache is unavailable.";
inline constexpr const char* main_window_only_text = "Cache settings are available in the main window.";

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

// The page's lease: token (1 to 80 ASCII letters, digits or "-") holds key (a server cache key)
// until released with no key. At most 2,049 leases are held.
Status lease_asset_cache(std::string_view window, std::string_view token, const std::optional<std::string>& key);

// The keys leased now; none when the cache state is broken.
std::set<std::string> leased_asset_cache_keys();

// A pass takes the cache to itself only when nobody is inside and no other pass runs: then it
// answers the leased keys, and new users wait at the gate until end_asset_cache_maintenance.
// Nothing when the cache is busy; "The cache is unavailable." when the state is broken.
Result<std::optional<std::set<std::string>>> begin_asset_cache_maintenance();
void end_asset_cache_maintenance();

// Runs body while holding the cache state, as every guarded step does; an exception escaping it
// leaves the state broken for good. For tests of that rule.
void run_guarded_asset_cache_step(const std::function<void()>& body);

// Marks a server entry as used now: its "entry.json" gets the current last-write time.
Status touch_cache_entry(const std::filesystem::path& key_dir);

// The same for one cached file (a link is not followed).
Status touch_cache_file(const std::filesystem::path& file);

}  // namespace velmora::asset_cache
