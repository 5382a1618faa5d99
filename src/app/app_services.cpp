#include "app/app_services.h"

#include "core/window_state.h"

namespace velmora {

void register_scene_link_listener(App&) {}
void warm_up_export_discovery() {}
Status spawn_asset_cache_maintenance(App&) { return {}; }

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

}  // namespace velmora
