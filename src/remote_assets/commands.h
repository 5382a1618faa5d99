#pragma once
// Commands of the asset server's files and of the server builds still to come.
#include "core/command_table.h"

namespace velmora::commands {

void register_remote_assets_commands(CommandTable& table);

}  // namespace velmora::commands
