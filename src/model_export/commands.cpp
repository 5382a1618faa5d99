// Commands of the model and screenshot export; the export itself is not part of this build yet.
#include "model_export/commands.h"

#include <exception>
#include <future>
#include <memory>

#include "core/command_binding.h"
#include "model_export/screenshot.h"
#include "model_export/unreal_plugin.h"
#include "platform/unicode.h"
#include "records/ipc_requests.h"
#include "shell/dialogs.h"

namespace velmora::commands {
namespace {

Result<nlohmann::json> begin_model_export(App& /*app*/, const std::string& /*window*/,
                                          const records::ExportRequest& /*request*/) {
  return fail(not_available_text);
}

Status write_export_glb(App& /*app*/, const std::string& /*window*/, const shell::Call& /*request*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> finish_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/,
                                           Channel /*progress*/) {
  return fail(not_available_text);
}

Status abort_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/) {
  return fail(not_available_text);
}

// The main window, looked up on the main loop: the windowed shell's window list belongs to it.
std::optional<std::string> main_window_owner(App& app) {
  auto found = std::make_shared<std::promise<bool>>();
  auto answer = found->get_future();
  app.post([&app, found] { found->set_value(app.shell().has_window("main")); });
  return answer.get() ? std::optional<std::string>("main") : std::nullopt;
}

Result<nlohmann::json> save_screenshot(App& app, const std::vector<std::uint8_t>& png,
                                       const std::string& suggested_name, std::optional<bool> english) {
  // The PNG is checked before anything else, so a bad one opens no dialog.
  if (!model_export::is_acceptable_png(png)) return fail(model_export::unreadable_png_text);
  try {
    auto saved = app.runtime.run_blocking([&] {
      return model_export::save_screenshot(png, [&] {
        return shell::show_save_screenshot_dialog(app.shell(), main_window_owner(app), suggested_name,
                                                  english.value_or(false));
      });
    });
    if (!saved) return fail(std::move(saved.error()));
    return *saved ? nlohmann::json(**saved) : nlohmann::json();
  } catch (const std::exception&) {
    return fail(model_export::save_failed_text);
  }
}

Result<nlohmann::json> install_unreal_importer(App& app, const std::string& window, bool english) {
  if (window != "main") return fail("Export is available in the main window.");
  auto installed = app.runtime.run_blocking([&]() -> Result<std::optional<std::string>> {
    auto chosen = shell::show_folder_picker(app.shell(), window, english, shell::FolderPurpose::UnrealProject);
    if (!chosen) return fail(std::move(chosen.error()));
    if (!*chosen) return std::optional<std::string>();
    auto folder = model_export::install_unreal_plugin_files(**chosen, english);
    if (!folder) return fail(std::move(folder.error()));
    return std::optional<std::string>(platform::utf8_lossy(folder->native()));
  });
  if (!installed) return fail(std::move(installed.error()));
  return *installed ? nlohmann::json(**installed) : nlohmann::json();
}

}  // namespace

void register_model_export_commands(CommandTable& table) {
  table.add(
      bind<&begin_model_export>("begin_model_export", Mode::Async, window(), arg<records::ExportRequest>("request")));
  table.add(bind<&write_export_glb>("write_export_glb", Mode::Async, window(), whole_call()));
  table.add(bind<&finish_model_export>("finish_model_export", Mode::Async, window(), arg<std::string>("id"),
                                       channel("progress")));
  table.add(bind<&abort_model_export>("abort_model_export", Mode::Async, window(), arg<std::string>("id")));
  table.add(bind<&save_screenshot>("save_screenshot", Mode::Async, arg<std::vector<std::uint8_t>>("png"),
                                   arg<std::string>("suggestedName"), arg<std::optional<bool>>("english")));
  // Bound here, beside the installer it runs: model_export may use export_tools, not the reverse.
  table.add(bind<&install_unreal_importer>("install_unreal_importer", Mode::Async, window(), arg<bool>("english")));
}

}  // namespace velmora::commands
