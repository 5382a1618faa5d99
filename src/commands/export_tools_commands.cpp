// Commands of the export tools; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> model_export_formats(App& /*app*/, const std::string& /*window*/, std::optional<bool> /*refresh*/) { return fail(not_available_text); }

Result<nlohmann::json> choose_export_blender(App& /*app*/, const std::string& /*window*/) { return fail(not_available_text); }

Result<nlohmann::json> reset_export_blender(App& /*app*/, const std::string& /*window*/) { return fail(not_available_text); }

Status open_blender_download(App& /*app*/, const std::string& /*window*/, bool /*collada*/) { return fail(not_available_text); }

Result<nlohmann::json> install_unreal_importer(App& /*app*/, const std::string& /*window*/, bool /*english*/) { return fail(not_available_text); }

}  // namespace velmora::commands
