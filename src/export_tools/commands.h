#pragma once
// Commands of the export tools: the tool report, the manual Blender choice and Blender's download page.
#include "core/command_table.h"

namespace velmora::export_tools::commands {

void register_export_tools_commands(core::CommandTable& table);

}  // namespace velmora::export_tools::commands
