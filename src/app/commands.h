#pragma once
// The program's one table of IPC commands, assembled from every module's bindings.
#include <span>

#include "core/app.h"
#include "core/command_table.h"
#include "shell/call.h"

namespace velmora::app {

const core::CommandTable& program_commands();

// Gives back false, leaving the call untouched, when the name is not a command.
bool dispatch_command(core::App& app, shell::Call& call);

// The shell's IPC handler: dispatches, or answers "Command NAME not found".
void invoke_handler(core::App& app, shell::Call call);

std::span<const core::BoundCommand> command_list();

}  // namespace velmora::app
