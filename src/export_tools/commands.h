#pragma once
// Commands of the export tools: the tool report, the manual Blender choice and Blender's download page.
#include "core/command_table.h"

namespace velmora::commands {

void register_export_tools_commands(CommandTable& table);

}  // namespace velmora::commands
