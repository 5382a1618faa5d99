#include "app/app_services.h"

#include <exception>

#include "asset_cache/maintenance.h"
#include "core/window_state.h"
#include "export_tools/discovery.h"
#include "model_export/work_leftovers.h"
#include "online/commands.h"
#include "platform/data_dir.h"

namespace velmora::app {

using asset_cache::start_asset_cache_maintenance_thread;
using core::App;
using core::remember_resize;
using core::restore_window_size;
using core::store_on_close;
using core::window_size_path;
using export_tools::export_discovery;
using export_tools::export_discovery_status;
using platform::resolve_data_dir;

// Links reach the queue from the first start's command line and from every later start.
void register_scene_link_listener(App& app) {
  app.links.listen([&app](const std::vector<std::string>& links) { online::commands::on_scene_link(app, links); });
}
// Fills the tool report's cache once the main window is shown, so the export panel usually opens on it.
void warm_up_export_discovery() {
  try {
    (void)export_discovery_status(export_discovery(), false);
  } catch (const std::exception&) {
    // The discovery lock is poisoned now; the commands report that.
  }
}
// Work folders of exports that a killed program left in their destinations.
void remove_export_leftovers_at_start() {
  if (auto data = resolve_data_dir()) model_export::remove_export_leftovers(*data);
}
// One detached thread for the life of the process: a pass 15 s after start-up and every 15 s after.
Status spawn_asset_cache_maintenance(App&) { return start_asset_cache_maintenance_thread(); }

// Only the main window's size is kept; a shell without a display has none to keep.
Status load_window_size(App& app, shell::Shell& shell) {
  auto window = shell.window_geometry("main");
  if (!window) return {};
  return restore_window_size(app.window_state, *window, window_size_path());
}

void save_window_size(App& app, shell::Shell& shell, const std::string& label, const shell::WindowEvent& event) {
  if (label != "main") return;
  if (event.kind != shell::WindowEventKind::Resized && event.kind != shell::WindowEventKind::CloseRequested) return;
  auto window = shell.window_geometry(label);
  if (!window) return;
  if (event.kind == shell::WindowEventKind::Resized)
    remember_resize(app.window_state, *window, {event.width, event.height});
  else
    store_on_close(app.window_state, *window, window_size_path());
}

}  // namespace velmora::app
