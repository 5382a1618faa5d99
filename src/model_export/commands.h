#pragma once
// Commands of the model and screenshot export.
#include "core/command_table.h"

namespace velmora::model_export::commands {

void register_model_export_commands(core::CommandTable& table);

}  // namespace velmora::model_export::commands
