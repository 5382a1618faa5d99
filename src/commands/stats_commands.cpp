// Commands of the statistics client; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Status velmora_stats_heartbeat(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_enabled(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_stats(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_users(App& /*app*/, std::uint32_t /*offset*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_profiles(App& /*app*/, std::optional<std::uint32_t> /*offset*/) { return fail(not_available_text); }

}  // namespace velmora::commands
