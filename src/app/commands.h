#pragma once
// The program's tables of IPC commands, assembled from every module's bindings: the pages'
// commands, and the shell's own ("plugin:area|name"), which the windowed program answers only
// from the windows each one lists.
#include <span>
#include <string_view>

#include "core/app.h"
#include "core/command_table.h"
#include "shell/call.h"
#include "shell/shell_config.h"

namespace velmora::app {

const core::CommandTable& program_commands();
const core::CommandTable& shell_commands();

inline constexpr std::string_view shell_command_prefix = "plugin:";

// Takes every call named with the shell's prefix: refuses it with "NAME not allowed on window
// LABEL" unless the configuration lets the calling window send it, else runs it. Gives back false,
// leaving the call untouched, for any other name.
bool dispatch_shell_command(core::App& app, const shell::ShellConfig& config, shell::Call& call);

// Gives back false, leaving the call untouched, when the name is not a command.
bool dispatch_command(core::App& app, shell::Call& call);

// The shell's IPC handler: dispatches, or answers "Command NAME not found".
void invoke_handler(core::App& app, shell::Call call);

std::span<const core::BoundCommand> command_list();

}  // namespace velmora::app
