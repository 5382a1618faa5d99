#pragma once
// Commands of the online services (statistics, studio profile, scene transfer), and the handler of
// opened scene links.
#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_table.h"

namespace velmora::online::commands {

void register_online_commands(core::CommandTable& table);

// Queues the tokens of one delivery's links and tells the main window, whether or not one was
// taken.
void on_scene_link(core::App& app, const std::vector<std::string>& links);

}  // namespace velmora::online::commands
