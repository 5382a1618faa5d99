#pragma once
// The start-up commands of the two windows and "remote_client_only".
#include "core/command_table.h"

namespace velmora::core::commands {

void register_core_commands(CommandTable& table);

}  // namespace velmora::core::commands
