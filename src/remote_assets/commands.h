#pragma once
// Commands of the asset server's files.
#include "core/command_table.h"

namespace velmora::remote_assets::commands {

void register_remote_assets_commands(core::CommandTable& table);

}  // namespace velmora::remote_assets::commands
