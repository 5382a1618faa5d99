#include "app/commands.h"

#include <cassert>
#include <memory>

#include "app/window_commands.h"

#include "asset_cache/commands.h"
#include "core/app_version.h"
#include "core/commands.h"
#include "export_tools/commands.h"
#include "local_models/commands.h"
#include "model_export/commands.h"
#include "online/commands.h"
#include "remote_assets/commands.h"
#include "server_models/commands.h"
#include "shell/shell_config.h"
#include "updater/commands.h"

// The table's dispatch, which the program's dispatch below calls as velmora::dispatch_command.
namespace velmora::app {

using core::App;
using core::app_version;
using core::BoundCommand;
using core::CommandTable;

namespace {

CommandTable assemble() {
  CommandTable table;
  core::commands::register_core_commands(table);
  local_models::commands::register_local_models_commands(table);
  remote_assets::commands::register_remote_assets_commands(table);
  server_models::commands::register_server_models_commands(table);
  asset_cache::commands::register_asset_cache_commands(table);
  online::commands::register_online_commands(table);
  model_export::commands::register_model_export_commands(table);
  export_tools::commands::register_export_tools_commands(table);
  // Two modules binding one name is a programming error: caught at the first start of a debug build.
  assert(table.duplicates().empty() && "a command name is bound twice");
  return table;
}

CommandTable assemble_shell_commands() {
  CommandTable table;
  register_window_commands(table);
  updater::register_updater_commands(
      table, std::make_shared<updater::UpdaterState>(updater::configured_updater_settings(), app_version,
                                                     updater::configured_install_target()));
  assert(table.duplicates().empty() && "a shell command name is bound twice");
  return table;
}

}  // namespace

// Tasks may still be running while the process exits (an update's install asks for the exit from
// its body), so the tables, which hold the bodies' bound state, are never destroyed.
const CommandTable& program_commands() {
  static const CommandTable& table = *new CommandTable(assemble());
  return table;
}

const CommandTable& shell_commands() {
  static const CommandTable& table = *new CommandTable(assemble_shell_commands());
  return table;
}

bool dispatch_shell_command(App& app, const shell::ShellConfig& config, shell::Call& call) {
  if (!call.command.starts_with(shell_command_prefix)) return false;
  if (!shell::shell_command_allowed(config, call.command, call.window))
    call.responder.failure(shell::shell_command_refused_text(call.command, call.window));
  else if (!core::dispatch_command(shell_commands(), app, call))
    call.responder.failure(shell::command_not_found_text(call.command));
  return true;
}

bool dispatch_command(App& app, shell::Call& call) { return core::dispatch_command(program_commands(), app, call); }

void invoke_handler(App& app, shell::Call call) {
  if (!dispatch_command(app, call)) call.responder.failure(shell::command_not_found_text(call.command));
}

std::span<const BoundCommand> command_list() { return program_commands().commands(); }

}  // namespace velmora::app
