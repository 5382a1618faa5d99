// Commands of the export tools: the search and the probes run on the blocking pool.
#include "export_tools/commands.h"

#include "core/command_binding.h"
#include "export_tools/blender_choice.h"
#include "export_tools/blender_download.h"
#include "export_tools/discovery.h"
#include "shell/dialogs.h"

namespace velmora::export_tools::commands {

using core::App;
using namespace core::bindings;
using core::CommandTable;

namespace {

// This is the text handed to only_in for calls made from a window other than "main".
constexpr const char* main_window_only_text = "Export settings are available in the main window.";

Result<ExportCapabilities> model_export_formats(App& /*app*/, std::optional<bool> refresh) {
  // Without a refresh argument, a fresh cached report may be returned instead of a new search.
  return export_discovery_status(export_discovery(), refresh.value_or(false));
}

Result<std::optional<ExportCapabilities>> choose_export_blender(App& app) {
  // The lambda captures app by reference and is called synchronously inside choose_export_blender,
  // before the probe runs.
  return export_tools::choose_export_blender(export_discovery(),
                                             [&] { return shell::show_blender_picker(app.shell(), "main"); });
}

Result<ExportCapabilities> reset_export_blender(App& /*app*/) {
  return export_tools::reset_export_blender(export_discovery());
}

Status open_blender_download(App& /*app*/, bool collada) { return open_blender_download_page(collada); }

}  // namespace

void register_export_tools_commands(CommandTable& table) {
  // The three commands that can probe Blender share the blocking options; the download command
  // only opens a browser and runs in Mode::Sync.
  const RunOptions probe = blocking().only_in("main", main_window_only_text);
  table.add(bind<&model_export_formats>("model_export_formats", probe, arg<std::optional<bool>>("refresh")));
  table.add(bind<&choose_export_blender>("choose_export_blender", probe));
  table.add(bind<&reset_export_blender>("reset_export_blender", probe));
  table.add(bind<&open_blender_download>(
      "open_blender_download", RunOptions(Mode::Sync).only_in("main", main_window_only_text), arg<bool>("collada")));
}

}  // namespace velmora::export_tools::commands
