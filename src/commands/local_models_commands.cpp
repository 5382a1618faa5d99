// Commands of the local model builder; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> prepare_local_model(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_local_viewmodel(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_local_prop(App& /*app*/, const std::string& /*prop_id*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_local_agent(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_local_agent_clip(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Status cancel_local_agent_clip(App& /*app*/, const std::string& /*request_id*/) { return fail(not_available_text); }

Result<nlohmann::json> local_agent_animation_library(App& /*app*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Result<std::string> read_local_model(App& /*app*/, const std::string& /*key*/, const std::string& /*asset*/) { return fail(not_available_text); }

Result<nlohmann::json> prepare_local_sticker(App& /*app*/, const std::string& /*sticker_id*/) { return fail(not_available_text); }

Result<std::string> read_local_sticker(App& /*app*/, const std::string& /*key*/, const std::string& /*asset*/) { return fail(not_available_text); }

Result<nlohmann::json> steam_assets(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> set_cs2_folder(App& /*app*/, const std::optional<std::string>& /*path*/) { return fail(not_available_text); }

Result<nlohmann::json> choose_cs2_folder(App& /*app*/, std::optional<bool> /*english*/) { return fail(not_available_text); }

}  // namespace velmora::commands
