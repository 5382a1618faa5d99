// Commands of the screenshot export; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> save_screenshot(App& /*app*/, const std::vector<std::uint8_t>& /*png*/, const std::string& /*suggested_name*/, std::optional<bool> /*english*/) { return fail(not_available_text); }

}  // namespace velmora::commands
