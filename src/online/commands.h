#pragma once
// Commands of the online services (statistics, studio profile, scene transfer); the services themselves are not part of
// this build yet.
#include "core/command_table.h"

namespace velmora::commands {

void register_online_commands(CommandTable& table);

}  // namespace velmora::commands
