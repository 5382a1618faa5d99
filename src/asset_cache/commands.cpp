// Commands of the asset cache; the cache itself is not part of this build yet.
#include "asset_cache/commands.h"

#include "core/command_binding.h"

namespace velmora::commands {
namespace {

Result<nlohmann::json> asset_cache_status(App& /*app*/, const std::string& /*window*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> set_asset_cache_limit(App& /*app*/, const std::string& /*window*/, std::uint64_t /*limit_gb*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> clear_asset_cache(App& /*app*/, const std::string& /*window*/) {
  return fail(not_available_text);
}

Status lease_asset_cache(App& /*app*/, const std::string& /*window*/, const std::string& /*token*/,
                         const std::optional<std::string>& /*key*/) {
  return fail(not_available_text);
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

}  // namespace velmora::commands
