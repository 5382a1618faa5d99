// Commands of the server model builder; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> prepare_server_model(App& /*app*/, const std::string& /*base_url*/, const nlohmann::json& /*request*/, Channel /*progress*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_server_viewmodel(App& /*app*/, const std::string& /*base_url*/, const nlohmann::json& /*request*/, Channel /*progress*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_server_agent(App& /*app*/, const std::string& /*base_url*/, const nlohmann::json& /*request*/, Channel /*progress*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_server_prop(App& /*app*/, const std::string& /*base_url*/, const std::string& /*prop_id*/, Channel /*progress*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_server_agent_clip(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Result<std::string> read_remote_asset(App& /*app*/, const std::string& /*base_url*/, const std::string& /*path*/, const nlohmann::json& /*kind*/) { return fail(not_available_text); }

}  // namespace velmora::commands
