// Commands of the item tables; the module itself is not part of this build yet.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"

namespace velmora::commands {

Result<nlohmann::json> local_model_index(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> local_prop_index(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> local_viewmodel_index(App& /*app*/) { return fail(not_available_text); }

}  // namespace velmora::commands
