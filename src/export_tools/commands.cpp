// Commands of the export tools: the search and the probes run on the blocking pool.
#include "export_tools/commands.h"

#include "core/command_binding.h"
#include "export_tools/blender_choice.h"
#include "export_tools/blender_download.h"
#include "export_tools/discovery.h"
#include "shell/dialogs.h"

// The module's own functions, which bodies of the same name call as velmora::NAME.
namespace velmora {
using export_tools::choose_export_blender;
using export_tools::reset_export_blender;
}  // namespace velmora

namespace velmora::export_tools::commands {

using core::App;
using core::arg;
using core::bind;
using core::CommandTable;
using core::JsonText;
using core::Mode;
using core::window;

namespace {

constexpr const char* main_window_only_text = "Export settings are available in the main window.";

Result<JsonText> report_answer(Result<ExportCapabilities> report) {
  if (!report) return fail(std::move(report.error()));
  return JsonText{capabilities_json(*report)};
}

Result<JsonText> model_export_formats(App& app, const std::string& window, std::optional<bool> refresh) {
  if (window != "main") return fail(main_window_only_text);
  return report_answer(
      app.runtime.run_blocking([&] { return export_discovery_status(export_discovery(), refresh.value_or(false)); }));
}

Result<JsonText> choose_export_blender(App& app, const std::string& window) {
  if (window != "main") return fail(main_window_only_text);
  auto chosen = app.runtime.run_blocking([&] {
    return velmora::choose_export_blender(export_discovery(),
                                          [&] { return shell::show_blender_picker(app.shell(), window); });
  });
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return JsonText{"null"};
  return JsonText{capabilities_json(**chosen)};
}

Result<JsonText> reset_export_blender(App& app, const std::string& window) {
  if (window != "main") return fail(main_window_only_text);
  return report_answer(app.runtime.run_blocking([] { return velmora::reset_export_blender(export_discovery()); }));
}

Status open_blender_download(App& /*app*/, const std::string& window, bool collada) {
  if (window != "main") return fail(main_window_only_text);
  return open_blender_download_page(collada);
}

}  // namespace

void register_export_tools_commands(CommandTable& table) {
  table.add(
      bind<&model_export_formats>("model_export_formats", Mode::Async, window(), arg<std::optional<bool>>("refresh")));
  table.add(bind<&choose_export_blender>("choose_export_blender", Mode::Async, window()));
  table.add(bind<&reset_export_blender>("reset_export_blender", Mode::Async, window()));
  table.add(bind<&open_blender_download>("open_blender_download", Mode::Sync, window(), arg<bool>("collada")));
}

}  // namespace velmora::export_tools::commands
