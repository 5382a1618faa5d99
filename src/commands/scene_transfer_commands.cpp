// Commands of the scene transfer; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> pending_scene_transfer(App& /*app*/, Transfers& /*state*/) { return fail(not_available_text); }

Result<nlohmann::json> receive_scene_transfer(App& /*app*/, const std::string& /*token*/) { return fail(not_available_text); }

Status acknowledge_scene_transfer(App& /*app*/, Transfers& /*state*/, const std::string& /*token*/) { return fail(not_available_text); }

}  // namespace velmora::commands
