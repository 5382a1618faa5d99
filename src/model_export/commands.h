#pragma once
// Commands of the model and screenshot export; the export itself is not part of this build yet.
#include "core/command_table.h"

namespace velmora::commands {

void register_model_export_commands(CommandTable& table);

}  // namespace velmora::commands
