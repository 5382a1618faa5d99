// Commands of the model and screenshot export. Their bodies run on the blocking pool; each
// command task waits for its body.
#include "model_export/commands.h"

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
using namespace core::bindings;
using core::Channel;
using core::CommandTable;
using export_tools::export_discovery;
using export_tools::export_discovery_status;
using export_tools::find_cinema4d_r21;
using platform::resolve_data_dir;

namespace {

using namespace model_export;

// The FBX and DAE Blenders of the last tool report (scanned again when it is stale).
Result<ExportBlenders> discovered_blenders() {
  // Any failure of the tool report is passed on as is; a report without an FBX or DAE tool leaves
  // that path unset.
  auto report = export_discovery_status(export_discovery(), false);
  if (!report) return fail(std::move(report.error()));
  ExportBlenders blenders;
  if (report->fbx_tool) blenders.fbx = report->fbx_tool->path;
  if (report->dae_tool) blenders.dae = report->dae_tool->path;
  return blenders;
}

// Each R21 install found in the discovery environment becomes a version and its c4dpy path.
std::vector<CinemaInstall> cinema_installs() {
  std::vector<CinemaInstall> installs;
  for (auto& found : find_cinema4d_r21(export_discovery().environment))
    installs.push_back({std::move(found.version), std::move(found.c4dpy)});
  return installs;
}

// Checks for a usable Blender first, so an unavailable tool fails before the folder picker opens.
// A cancelled picker answers an empty id and starts no session; otherwise the new session is
// queued and its id returned.
Result<std::optional<std::string>> begin_export(App& app, const records::ExportRequest& request) {
  // discovered_blenders is handed over uncalled; export_blender decides whether it needs the
  // report.
  auto blender = export_blender(request.format, discovered_blenders);
  if (!blender) return fail(std::move(blender.error()));
  auto chosen =
      shell::show_folder_picker(app.shell(), "main", request.english, shell::FolderPurpose::ExportDestination);
  if (!chosen) return fail(std::move(chosen.error()));
  // The picker succeeded but the user chose nothing.
  if (!*chosen) return std::optional<std::string>();
  // cinema_installs is passed as a function, not its result.
  auto session = begin_export_operation(**chosen, request, std::move(*blender), cinema_installs);
  if (!session) return fail(std::move(session.error()));
  // So that the next start can sweep this destination should the program be killed meanwhile.
  if (auto data = resolve_data_dir()) remember_export_destination(*data, (*session)->destination);
  // The id is copied out before the session is moved into the queue.
  std::string id = (*session)->id;
  if (auto queued = queue_export_session(std::move(*session)); !queued) return fail(std::move(queued.error()));
  return std::optional<std::string>(std::move(id));
}

Result<std::optional<std::string>> begin_model_export(App& app, const records::ExportRequest& request) {
  // The request's file list is checked before any tool lookup or dialog.
  if (auto files = check_export_files(request); !files) return fail(std::move(files.error()));
  return begin_export(app, request);
}

// The call outlives the body, which its task waits for: the part is read in place.
Status write_export_glb(App& /*app*/, const shell::Call& request) {
  // Both headers are checked before the payload, then the payload must be raw bytes and no larger
  // than max_export_part_size.
  auto id = read_session_header(request.header("x-velmora-export"));
  if (!id) return fail(std::move(id.error()));
  auto index = read_part_header(request.header("x-velmora-part"));
  if (!index) return fail(std::move(index.error()));
  if (request.kind != shell::PayloadKind::Raw) return fail(expected_binary_text);
  if (request.body.size() > max_export_part_size) return fail(glb_too_large_error);
  return stage_export_part(*id, *index, request.body);
}

Result<std::optional<std::string>> finish_model_export(App& /*app*/, const std::string& id, Channel progress) {
  // A session id that take_export_session does not accept fails here, before any progress is sent.
  auto session = take_export_session(id);
  if (!session) return fail(std::move(session.error()));
  // The lambda holds progress by reference; that is sound only because finish_export_operation
  // runs inside this call.
  const ProgressSender send_export_progress = [&progress](std::string_view phase, std::uint64_t done,
                                                          std::uint64_t total) {
    progress.send_text(export_progress_text(phase, done, total));
  };
  auto folder = finish_export_operation(**session, send_export_progress);
  if (!folder) return fail(std::move(folder.error()));
  // The finished folder is answered as its display path.
  return std::optional<std::string>(display_path(*folder));
}

Status abort_model_export(App& /*app*/, const std::string& id) {
  // The session is dropped only after the abort succeeds; a failed abort is returned unchanged and
  // the session is kept.
  if (auto aborted = abort_export_operation(id); !aborted) return aborted;
  return drop_export_session(id);
}

Result<std::optional<std::string>> save_screenshot(App& app, const OwnerWindow& owner,
                                                   const std::vector<std::uint8_t>& png,
                                                   const std::string& suggested_name, std::optional<bool> english) {
  // The PNG is checked before anything else, so a bad one opens no dialog.
  if (!model_export::is_acceptable_png(png)) return fail(model_export::unreadable_png_text);
  auto saved = model_export::save_screenshot(png, [&] {
    // Without an english flag the dialog uses the non-English text.
    return shell::show_save_screenshot_dialog(app.shell(), owner(), suggested_name, english.value_or(false));
  });
  return saved;
}

Result<std::optional<std::string>> install_unreal_importer(App& app, bool english) {
  auto chosen = shell::show_folder_picker(app.shell(), "main", english, shell::FolderPurpose::UnrealProject);
  if (!chosen) return fail(std::move(chosen.error()));
  // A cancelled picker answers no folder and installs nothing.
  if (!*chosen) return std::nullopt;
  auto folder = model_export::install_unreal_plugin_files(**chosen, english);
  if (!folder) return fail(std::move(folder.error()));
  // The installed folder's native path is turned into UTF-8, with bytes that do not decode
  // replaced rather than failing.
  return std::optional<std::string>(platform::utf8_lossy(folder->native()));
}

}  // namespace

void register_model_export_commands(CommandTable& table) {
  // Shared options: run on the blocking pool and only from the "main" window, answering
  // main_window_only_text elsewhere.
  const RunOptions main_window_file_work = blocking().only_in("main", main_window_only_text);
  table.add(
      bind<&begin_model_export>("begin_model_export", main_window_file_work, arg<records::ExportRequest>("request")));
  // whole_call hands over the entire call, so write_export_glb can read its headers and raw body.
  table.add(bind<&write_export_glb>("write_export_glb", main_window_file_work, whole_call()));
  table.add(bind<&finish_model_export>("finish_model_export", main_window_file_work, arg<std::string>("id"),
                                       channel("progress")));
  table.add(bind<&abort_model_export>("abort_model_export", main_window_file_work, arg<std::string>("id")));
  // Screenshots are not limited to the main window; a failure answers save_failed_text.
  table.add(bind<&save_screenshot>("save_screenshot", blocking().failure_text(model_export::save_failed_text),
                                   owner_window(), arg<std::vector<std::uint8_t>>("png"),
                                   arg<std::string>("suggestedName"), arg<std::optional<bool>>("english")));
  // Bound here, beside the installer it runs: model_export may use export_tools, not the reverse.
  table.add(bind<&install_unreal_importer>("install_unreal_importer", main_window_file_work, arg<bool>("english")));
}

}  // namespace velmora::model_export::commands
