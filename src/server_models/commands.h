#pragma once
// Commands of the server builds: model, prop, first-person, agent and agent clip.
#include "core/command_table.h"

namespace velmora::server_models::commands {

void register_server_models_commands(core::CommandTable& table);

}  // namespace velmora::server_models::commands
