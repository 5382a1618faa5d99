#pragma once
// Services of other modules that the windowed start and its hooks call.
#include <string>

#include "core/app.h"
#include "platform/result.h"
#include "shell/shell_config.h"

namespace velmora::app {

void register_scene_link_listener(core::App& app);
void warm_up_export_discovery();
void remove_export_leftovers_at_start();
Status spawn_asset_cache_maintenance(core::App& app);
Status load_window_size(core::App& app, shell::Shell& shell);
void save_window_size(core::App& app, shell::Shell& shell, const std::string& label, const shell::WindowEvent& event);

}  // namespace velmora::app
