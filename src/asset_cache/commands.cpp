// Commands of the asset cache: its status, limit and clear run on the blocking pool; the lease is
// answered on the window thread.
#include "asset_cache/commands.h"

#include "asset_cache/gate.h"
#include "asset_cache/maintenance.h"
#include "core/command_binding.h"

// The module's own functions, which bodies of the same name call as velmora::NAME.
namespace velmora {
using asset_cache::asset_cache_status;
using asset_cache::clear_asset_cache;
using asset_cache::lease_asset_cache;
using asset_cache::set_asset_cache_limit;
}  // namespace velmora

namespace velmora::asset_cache::commands {

using core::App;
using core::arg;
using core::bind;
using core::CommandTable;
using core::JsonText;
using core::Mode;
using core::window;

namespace {

constexpr const char* limit_range_text = "Choose a cache size between 1 and 50 GB.";

Result<JsonText> answer(Result<AssetCacheStatus> status) {
  if (!status) return fail(std::move(status.error()));
  return JsonText{asset_cache_status_json(*status)};
}

Result<JsonText> asset_cache_status(App& app, const std::string& window) {
  if (window != "main") return fail(main_window_only_text);
  return answer(app.runtime.run_blocking([] { return velmora::asset_cache_status(); }));
}

Result<JsonText> set_asset_cache_limit(App& app, const std::string& window, std::uint64_t limit_gb) {
  if (window != "main") return fail(main_window_only_text);
  if (limit_gb < 1 || limit_gb > 50) return fail(limit_range_text);
  return answer(app.runtime.run_blocking([limit_gb] { return velmora::set_asset_cache_limit(limit_gb); }));
}

Result<JsonText> clear_asset_cache(App& app, const std::string& window) {
  if (window != "main") return fail(main_window_only_text);
  return answer(app.runtime.run_blocking([] { return velmora::clear_asset_cache(); }));
}

Status lease_asset_cache(App& /*app*/, const std::string& window, const std::string& token,
                         const std::optional<std::string>& key) {
  return velmora::lease_asset_cache(window, token, key);
}

}  // namespace

void register_asset_cache_commands(CommandTable& table) {
  table.add(bind<&asset_cache_status>("asset_cache_status", Mode::Async, window()));
  table.add(
      bind<&set_asset_cache_limit>("set_asset_cache_limit", Mode::Async, window(), arg<std::uint64_t>("limitGb")));
  table.add(bind<&clear_asset_cache>("clear_asset_cache", Mode::Async, window()));
  table.add(bind<&lease_asset_cache>("lease_asset_cache", Mode::Sync, window(), arg<std::string>("token"),
                                     arg<std::optional<std::string>>("key")));
}

}  // namespace velmora::asset_cache::commands
