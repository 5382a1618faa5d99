// Commands of the embedded item tables: the keys of the model, item and first-person indexes.
#include <nlohmann/json.hpp>

#include "commands/command_bodies.h"
#include "tables/animation_tables.h"
#include "tables/item_tables.h"

namespace velmora::commands {

Result<nlohmann::json> local_model_index(App& /*app*/) { return data::local_model_index(); }

Result<nlohmann::json> local_prop_index(App& /*app*/) { return data::local_prop_index(); }

Result<nlohmann::json> local_viewmodel_index(App& /*app*/) { return data::local_viewmodel_index(); }

}  // namespace velmora::commands
