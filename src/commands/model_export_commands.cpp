// Commands of the model export; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> begin_model_export(App& /*app*/, const std::string& /*window*/, const nlohmann::json& /*request*/) { return fail(not_available_text); }

Status write_export_glb(App& /*app*/, const std::string& /*window*/, const shell::Call& /*request*/) { return fail(not_available_text); }

Result<nlohmann::json> finish_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/, Channel /*progress*/) { return fail(not_available_text); }

Status abort_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/) { return fail(not_available_text); }

}  // namespace velmora::commands
