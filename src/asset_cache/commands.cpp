// Commands of the asset cache: its status, limit and clear run on the blocking pool; the lease is
// answered on the window thread.
#include "asset_cache/commands.h"

#include "asset_cache/gate.h"
#include "asset_cache/maintenance.h"
#include "core/command_binding.h"

namespace velmora::asset_cache::commands {

using core::App;
using namespace core::bindings;
using core::CommandTable;

namespace {

constexpr const char* limit_range_text = "Choose a cache size between 1 and 50 GB.";

Result<AssetCacheStatus> asset_cache_status(App& /*app*/) { return asset_cache::asset_cache_status(); }

Result<AssetCacheStatus> set_asset_cache_limit(App& /*app*/, std::uint64_t limit_gb) {
  // The range is checked here, before any settings are touched, so set_asset_cache_limit only ever
  // gets 1..50. A limit of 0 would put every blob without an index marker, and every model, over
  // the limit.
  if (limit_gb < 1 || limit_gb > 50) return fail(limit_range_text);
  return asset_cache::set_asset_cache_limit(limit_gb);
}

Result<AssetCacheStatus> clear_asset_cache(App& /*app*/) { return asset_cache::clear_asset_cache(); }

Status lease_asset_cache(App& /*app*/, const std::string& window, const std::string& token,
                         const std::optional<std::string>& key) {
  return asset_cache::lease_asset_cache(window, token, key);
}

}  // namespace

void register_asset_cache_commands(CommandTable& table) {
  // One option set serves the three maintenance commands, which hold the settings lock through a
  // whole pass; the lease binds its own synchronous options instead.
  const RunOptions maintenance = blocking().only_in("main", main_window_only_text);
  table.add(bind<&asset_cache_status>("asset_cache_status", maintenance));
  table.add(bind<&set_asset_cache_limit>("set_asset_cache_limit", maintenance, arg<std::uint64_t>("limitGb")));
  table.add(bind<&clear_asset_cache>("clear_asset_cache", maintenance));
  // The caller's window name is passed through and checked against "main" in lease_asset_cache; an
  // absent key releases the token instead of leasing.
  table.add(bind<&lease_asset_cache>("lease_asset_cache", Mode::Sync, window(), arg<std::string>("token"),
                                     arg<std::optional<std::string>>("key")));
}

}  // namespace velmora::asset_cache::commands
