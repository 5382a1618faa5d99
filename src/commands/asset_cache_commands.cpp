// Commands of the asset cache; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> asset_cache_status(App& /*app*/, const std::string& /*window*/) { return fail(not_available_text); }

Result<nlohmann::json> set_asset_cache_limit(App& /*app*/, const std::string& /*window*/, std::uint64_t /*limit_gb*/) { return fail(not_available_text); }

Result<nlohmann::json> clear_asset_cache(App& /*app*/, const std::string& /*window*/) { return fail(not_available_text); }

Status lease_asset_cache(App& /*app*/, const std::string& /*window*/, const std::string& /*token*/, const std::optional<std::string>& /*key*/) { return fail(not_available_text); }

}  // namespace velmora::commands
