#pragma once
// Commands of the server model builder; the builder itself is not part of this build yet.
#include "core/command_table.h"

namespace velmora::commands {

void register_remote_assets_commands(CommandTable& table);

}  // namespace velmora::commands
