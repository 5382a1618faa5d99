#pragma once
// The local model commands: builds, reads, the game folder and the carried item indexes.
#include "core/command_table.h"

namespace velmora::local_models::commands {

void register_local_models_commands(core::CommandTable& table);

}  // namespace velmora::local_models::commands
