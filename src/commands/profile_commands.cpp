// Commands of the studio profile; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> profile_request(App& /*app*/, const std::string& /*action*/) { return fail(not_available_text); }

Status open_profile_browser(App& /*app*/, const std::string& /*token*/) { return fail(not_available_text); }

}  // namespace velmora::commands
