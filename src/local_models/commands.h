#pragma once
// The local model commands: builds, reads, the game folder and the carried item indexes.
#include "core/command_table.h"

namespace velmora::commands {

void register_local_models_commands(CommandTable& table);

}  // namespace velmora::commands
