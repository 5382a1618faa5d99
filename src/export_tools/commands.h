#pragma once
// Commands of the export tools; the tools themselves are not part of this build yet.
#include "core/command_table.h"

namespace velmora::commands {

void register_export_tools_commands(CommandTable& table);

}  // namespace velmora::commands
