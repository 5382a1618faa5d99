// Commands of the model and screenshot export. The export's file work runs on the blocking pool;
// each command task waits for it.
#include "model_export/commands.h"

#include <exception>
#include <future>
#include <memory>

#include "core/command_binding.h"
#include "export_tools/discovery.h"
#include "model_export/finish.h"
#include "model_export/glb_part.h"
#include "model_export/names.h"
#include "model_export/operations.h"
#include "model_export/screenshot.h"
#include "model_export/session.h"
#include "model_export/unreal_plugin.h"
#include "model_export/work_leftovers.h"
#include "platform/data_dir.h"
#include "platform/unicode.h"
#include "records/ipc_requests.h"
#include "shell/dialogs.h"

namespace velmora::model_export::commands {

using core::App;
using core::arg;
using core::bind;
using core::Channel;
using core::channel;
using core::CommandTable;
using core::Mode;
using core::whole_call;
using core::window;
using export_tools::export_discovery;
using export_tools::export_discovery_status;
using export_tools::find_cinema4d_r21;
using platform::resolve_data_dir;

namespace {

using namespace model_export;

Status main_window_only(const std::string& window) {
  if (window != "main") return fail(main_window_only_text);
  return {};
}

// The FBX and DAE Blenders of the last tool report (scanned again when it is stale).
Result<ExportBlenders> discovered_blenders() {
  auto report = export_discovery_status(export_discovery(), false);
  if (!report) return fail(std::move(report.error()));
  ExportBlenders blenders;
  if (report->fbx_tool) blenders.fbx = report->fbx_tool->path;
  if (report->dae_tool) blenders.dae = report->dae_tool->path;
  return blenders;
}

std::vector<CinemaInstall> cinema_installs() {
  std::vector<CinemaInstall> installs;
  for (auto& found : find_cinema4d_r21(export_discovery().environment))
    installs.push_back({std::move(found.version), std::move(found.c4dpy)});
  return installs;
}

Result<std::optional<std::string>> begin_export(App& app, const records::ExportRequest& request) {
  auto blender = export_blender(request.format, discovered_blenders);
  if (!blender) return fail(std::move(blender.error()));
  auto chosen =
      shell::show_folder_picker(app.shell(), "main", request.english, shell::FolderPurpose::ExportDestination);
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return std::optional<std::string>();
  auto session = begin_export_operation(**chosen, request, std::move(*blender), cinema_installs);
  if (!session) return fail(std::move(session.error()));
  // So that the next start can sweep this destination should the program be killed meanwhile.
  if (auto data = resolve_data_dir()) remember_export_destination(*data, (*session)->destination);
  std::string id = (*session)->id;
  if (auto queued = queue_export_session(std::move(*session)); !queued) return fail(std::move(queued.error()));
  return std::optional<std::string>(std::move(id));
}

Result<nlohmann::json> begin_model_export(App& app, const std::string& window, const records::ExportRequest& request) {
  if (auto guard = main_window_only(window); !guard) return fail(std::move(guard.error()));
  if (auto files = check_export_files(request); !files) return fail(std::move(files.error()));
  auto id = app.runtime.run_blocking([&] { return begin_export(app, request); });
  if (!id) return fail(std::move(id.error()));
  return *id ? nlohmann::json(**id) : nlohmann::json();
}

Status write_export_glb(App& app, const std::string& window, const shell::Call& request) {
  if (auto guard = main_window_only(window); !guard) return guard;
  auto id = read_session_header(request.header("x-velmora-export"));
  if (!id) return fail(std::move(id.error()));
  auto index = read_part_header(request.header("x-velmora-part"));
  if (!index) return fail(std::move(index.error()));
  if (request.kind != shell::PayloadKind::Raw) return fail(expected_binary_text);
  if (request.body.size() > max_export_part_size) return fail(glb_too_large_error);
  // The call outlives the blocking work, which this task waits for: its body is read in place.
  const std::string_view bytes = request.body;
  return app.runtime.run_blocking([&] { return stage_export_part(*id, *index, bytes); });
}

Result<nlohmann::json> finish_model_export(App& app, const std::string& window, const std::string& id,
                                           Channel progress) {
  if (auto guard = main_window_only(window); !guard) return fail(std::move(guard.error()));
  auto result = app.runtime.run_blocking([&]() -> Result<std::string> {
    auto session = take_export_session(id);
    if (!session) return fail(std::move(session.error()));
    const ProgressSender send_export_progress = [&progress](std::string_view phase, std::uint64_t done,
                                                            std::uint64_t total) {
      progress.send_text(export_progress_text(phase, done, total));
    };
    auto folder = finish_export_operation(**session, send_export_progress);
    if (!folder) return fail(std::move(folder.error()));
    return display_path(*folder);
  });
  if (!result) return fail(std::move(result.error()));
  return nlohmann::json(std::move(*result));
}

Status abort_model_export(App& app, const std::string& window, const std::string& id) {
  if (auto guard = main_window_only(window); !guard) return guard;
  if (auto aborted = abort_export_operation(id); !aborted) return aborted;
  return app.runtime.run_blocking([&] { return drop_export_session(id); });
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

}  // namespace velmora::model_export::commands
