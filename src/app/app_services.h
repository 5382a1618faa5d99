#pragma once
// Services of other modules that the windowed start and its hooks call. Until a module
// is built its entry here does nothing and succeeds.
#include <string>

#include "core/app.h"
#include "platform/result.h"
#include "shell/shell_config.h"

namespace velmora {

void register_scene_link_listener(App& app);
void warm_up_export_discovery();
void remove_export_leftovers_at_start();
Status spawn_asset_cache_maintenance(App& app);
Status load_window_size(App& app, shell::Shell& shell);
void save_window_size(App& app, shell::Shell& shell, const std::string& label, const shell::WindowEvent& event);

}  // namespace velmora
