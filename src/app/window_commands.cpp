/*
 * Registers the shell's event and window commands in a command table. The main and start-up
 * windows may send the two listener commands, but only the main window may send the window
 * commands. Each entry binds a small handler with its IPC name and synchronous mode. `window()`
 * fills the handler's label parameter, and `shell_arg` reads a named JSON argument through `flag`
 * or `number`. Every window handler forwards to the running shell through `app.shell()`, so these
 * commands need a shell attached.
 */
#include "app/window_commands.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_binding.h"

namespace velmora::app {
namespace {

using core::App;
using namespace core::bindings;
using core::BoundCommand;
using core::CommandTable;
using nlohmann::json;

// Anything but true reads as false.
Result<bool> flag(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Integers and floats alike become a double. A missing or non-numeric value gives back the failure
// text "expected a number".
Result<double> number(const json* value) {
  if (!value || !value->is_number()) return fail("expected a number");
  return value->get<double>();
}

// Events reach every page anyway: a listener only needs an id of its own.
Result<std::uint64_t> listen(App&) {
  // One function-local atomic is shared by every call. Post-increment hands out 1, 2, 3 and so on,
  // unique even when called from several threads.
  static std::atomic<std::uint64_t> next_listener{1};
  return next_listener++;
}

// Nothing to undo, because an id holds no state.
Status unlisten(App&) { return {}; }

template <shell::WindowRequest Request>
Status request(App& app, const std::string& label) {
  return app.shell().window_request(label, Request);
}

// A window without geometry, or one that cannot tell its state, reads as not maximized. The
// fullscreen check below works the same way.
Result<bool> is_maximized(App& app, const std::string& label) {
  auto geometry = app.shell().window_geometry(label);
  return geometry && geometry->is_maximized().value_or(false);
}

Result<bool> is_fullscreen(App& app, const std::string& label) {
  auto geometry = app.shell().window_geometry(label);
  return geometry && geometry->is_fullscreen().value_or(false);
}

// `true` asks the shell for Fullscreen and `false` for Unfullscreen. Both results come back from
// the shell unchanged.
Status set_fullscreen(App& app, const std::string& label, bool value) {
  return app.shell().window_request(label,
                                    value ? shell::WindowRequest::Fullscreen : shell::WindowRequest::Unfullscreen);
}

Status set_zoom(App& app, const std::string& label, double value) { return app.shell().set_zoom(label, value); }

}  // namespace

void register_window_commands(CommandTable& table) {
  using shell::WindowRequest;
  table.add(sent_from({"main", "startup"}, bind<&listen>("plugin:event|listen", Mode::Sync)));
  table.add(sent_from({"main", "startup"}, bind<&unlisten>("plugin:event|unlisten", Mode::Sync)));
  // The window commands run on the main thread, where the shell delivers calls.
  auto main_only = [&](BoundCommand command) { table.add(sent_from({"main"}, std::move(command))); };
  main_only(bind<&request<WindowRequest::Minimize>>("plugin:window|minimize", Mode::Sync, window()));
  main_only(bind<&request<WindowRequest::ToggleMaximize>>("plugin:window|toggle_maximize", Mode::Sync, window()));
  // A second name bound to the same ToggleMaximize request as toggle_maximize.
  main_only(
      bind<&request<WindowRequest::ToggleMaximize>>("plugin:window|internal_toggle_maximize", Mode::Sync, window()));
  main_only(bind<&request<WindowRequest::Close>>("plugin:window|close", Mode::Sync, window()));
  main_only(bind<&is_maximized>("plugin:window|is_maximized", Mode::Sync, window()));
  main_only(bind<&is_fullscreen>("plugin:window|is_fullscreen", Mode::Sync, window()));
  main_only(bind<&set_fullscreen>("plugin:window|set_fullscreen", Mode::Sync, window(),
                                  shell_arg("value", &flag, "boolean")));
  main_only(bind<&request<WindowRequest::StartDragging>>("plugin:window|start_dragging", Mode::Sync, window()));
  main_only(
      bind<&set_zoom>("plugin:webview|set_webview_zoom", Mode::Sync, window(), shell_arg("value", &number, "number")));
}

}  // namespace velmora::app
