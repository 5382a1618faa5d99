/*
 * Empty bodies for the app's service hooks: none of them does anything, and those returning Status
 * answer an empty one at once.
 */
#include "app_services.h"

namespace velmora {

void register_scene_link_listener(App&) {}
void warm_up_export_discovery() {}
Status spawn_asset_cache_maintenance(App&) { return {}; }
Status load_window_size(App&, shell::Shell&) { return {}; }
void save_window_size(App&, const std::string&, const shell::WindowEvent&) {}

}  // namespace velmora
