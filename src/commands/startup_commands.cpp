// Commands of the start-up window module; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> startup_state(App& /*app*/, const std::string& /*window*/, Startup& /*startup*/) { return fail(not_available_text); }

Status close_startup(App& /*app*/, const std::string& /*window*/) { return fail(not_available_text); }

Status finish_startup(App& /*app*/, const std::string& /*window*/, Startup& /*startup*/) { return fail(not_available_text); }

Status startup_progress(App& /*app*/, const std::string& /*window*/, Startup& /*startup*/, double /*progress*/, const std::optional<std::string>& /*message*/) { return fail(not_available_text); }

}  // namespace velmora::commands
