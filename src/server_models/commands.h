#pragma once
// Commands of the server model and prop builds.
#include "core/command_table.h"

namespace velmora::commands {

void register_server_models_commands(CommandTable& table);

}  // namespace velmora::commands
