#pragma once
// The windowed application: single-instance guard, link handler, managed state, the IPC
// handler, the setup hook and the window-event hook, then the shell's event loop.
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/result.h"
#include "shell/call.h"
#include "shell/shell_config.h"
#include "shell/single_instance.h"

namespace velmora::app {

Status app_setup(core::App& app, shell::Shell& shell);
void on_window_event(core::App& app, shell::Shell& shell, const std::string& label, const shell::WindowEvent& event);
void on_second_start(core::App& app, shell::Shell& shell, const shell::SecondStart& start);

// Start-up option: the pages use the local game files as model source until the user chooses one
// (the page's stored source is the empty text); without it the program's server is the default.
inline constexpr const char* first_local_source_flag = "--first-model-source=local";
inline constexpr const char* asset_server_storage_key = "velmora.asset-server.v1";

// Commands a QA host adds in front of the table; gives back true when it took the call.
using ExtraCommands = std::function<bool(core::App& app, shell::Call& call)>;

// Runs the windowed application until its event loop ends; gives back the exit code.
int run_windowed(const std::vector<std::string>& args, ExtraCommands extra = {});

}  // namespace velmora::app
