// Commands of the local model builder: builds and reads run on the blocking pool; the game-folder
// commands answer from steam.cpp.
#include "local_models/commands.h"

#include <utility>

#include "core/command_binding.h"
#include "data_tables/animation_tables.h"
#include "data_tables/item_tables.h"
#include "local_models/agent.h"
#include "local_models/decompiler_choice.h"
#include "local_models/model_files.h"
#include "local_models/prop_build.h"
#include "local_models/sticker.h"
#include "local_models/viewmodel_build.h"
#include "local_models/weapon_build.h"
#include "records/record_io.h"
#include "records/sticker_records.h"
#include "records/viewmodel_records.h"
#include "shell/dialogs.h"
#include "steam/steam.h"

namespace velmora::local_models {
namespace {

// Runs a build against the local models folder, or answers why there is none.
template <class Build>
auto in_models_root(Build&& build) -> decltype(build(std::filesystem::path())) {
  // The folder is looked up on every call; when it cannot be found its failure text is returned
  // unchanged and the build never runs.
  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));
  return build(*root);
}

// The answers of the build commands as records; the binding writes them.
Result<records::LocalExport> local_model_answer(const records::LocalModelRequest& request) {
  // The answer helpers build records only; both the plain command functions and the bound commands
  // below write them.
  return in_models_root([&](const auto& root) { return build_local_model(root, request); });
}

Result<records::ViewModelExport> local_viewmodel_answer(const records::LocalViewModelRequest& request) {
  return in_models_root([&](const auto& root) { return build_local_viewmodel(root, request); });
}

Result<records::AgentExport> local_agent_answer(const records::LocalAgentRequest& request) {
  // The entry is unpacked field by field, dereferencing its animations and agent section, so the
  // agent build must fill both.
  auto entry = in_models_root([&](const auto& root) { return prepare_local_agent_model(root, request); });
  if (!entry) return fail(std::move(entry.error()));
  records::AgentExport answer;
  answer.key = std::move(entry->result.key);
  answer.model = std::move(entry->result.model);
  answer.animations = std::move(*entry->result.animations);
  answer.weapon_paint = std::move(entry->result.paint);
  answer.weapon_paint_error = std::move(entry->result.paint_error);
  answer.agent = std::move(*entry->agent);
  return answer;
}

Result<records::AgentClipExport> local_agent_clip_answer(const records::AgentClipRequest& request,
                                                         const SharedCancelFlag& cancel) {
  auto entry = in_models_root(
      [&](const auto& root) { return prepare_local_agent_clip_model(root, request.key, request.clip_id, cancel); });
  // A cancelled request answers so even when its build finished or failed otherwise; an exception
  // (the task's own failure) passes by this and is told first.
  if (cancel->load()) return fail("Загрузка анимации отменена");
  // A build failure is reported only when the request was not cancelled.
  if (!entry) return fail(std::move(entry.error()));
  // The animation name of a clip answer is always "clip".
  return records::AgentClipExport{std::move(entry->result.key), std::move(entry->result.model), "clip"};
}

Result<records::LocalExport> local_prop_answer(const std::string& prop_id) {
  return in_models_root([&](const auto& root) { return build_local_prop(root, prop_id); });
}

// Writes an answer the way its command's binding does.
template <class R>
Result<std::string> text_of(Result<R> answer) {
  // A failure passes unchanged; a success is written with write_text, as the bindings do.
  if (!answer) return fail(std::move(answer.error()));
  return records::write_text(*answer);
}

}  // namespace

// Each command function writes the same answer its bound command returns as a record.
Result<std::string> prepare_local_model_command(const records::LocalModelRequest& request) {
  return text_of(local_model_answer(request));
}

Result<std::string> prepare_local_viewmodel_command(const records::LocalViewModelRequest& request) {
  return text_of(local_viewmodel_answer(request));
}

Result<std::string> prepare_local_agent_command(const records::LocalAgentRequest& request) {
  return text_of(local_agent_answer(request));
}

Result<std::string> prepare_local_agent_clip_command(const records::AgentClipRequest& request,
                                                     const SharedCancelFlag& cancel) {
  return text_of(local_agent_clip_answer(request, cancel));
}

Result<std::string> local_agent_animation_library_command(const records::AgentLibraryRequest& request) {
  auto library = local_agent_animation_library_answer(request);
  if (!library) return fail(std::move(library.error()));
  // The library answer is dereferenced twice and written straight from the shared library without
  // a copy.
  return records::write_text(**library);
}

Result<std::string> prepare_local_prop_command(const std::string& prop_id) {
  return text_of(local_prop_answer(prop_id));
}

Result<std::string> prepare_local_sticker_command(const std::string& sticker_id) {
  return text_of(prepare_local_sticker(sticker_id));
}

Result<std::string> read_local_sticker_command(std::string_view key, std::string_view asset) {
  // The reads already give text, so they need neither the folder lookup nor text_of.
  return read_local_sticker(key, asset);
}

Result<std::string> read_local_model_command(std::string_view key, std::string_view asset) {
  return read_local_model(key, asset);
}

}  // namespace velmora::local_models

namespace velmora::local_models::commands {

using core::App;
using namespace core::bindings;
using core::CommandTable;
using steam::Cs2ArchiveStatus;
using steam::FolderPicker;
using steam::FolderPickerTexts;
using steam::serialize_cs2_archive_status;

namespace {

// Failures of the work itself (an escaped exception) in the owner's words.
constexpr const char* check_folder_failed_text = "Не удалось проверить папку CS2";
// These replace the whole failure text, unlike the prefixes, which keep the cause after them.
constexpr const char* open_picker_failed_text = "Не удалось открыть выбор папки";
constexpr const char* decompiler_failed_text = "Не удалось проверить декомпилятор";
constexpr const char* open_file_picker_failed_text = "Не удалось открыть выбор файла";

// The index commands ignore the app and answer straight from the data tables.
Result<std::vector<std::uint32_t>> local_model_index(App& /*app*/) { return data_tables::local_model_keys(); }

Result<std::vector<std::string>> local_prop_index(App& /*app*/) { return data_tables::local_prop_keys(); }

Result<std::vector<std::uint32_t>> local_viewmodel_index(App& /*app*/) { return data_tables::local_viewmodel_keys(); }

Result<records::LocalExport> prepare_local_model(App& /*app*/, const records::LocalModelRequest& request) {
  return local_model_answer(request);
}

Result<records::ViewModelExport> prepare_local_viewmodel(App& /*app*/, const records::LocalViewModelRequest& request) {
  return local_viewmodel_answer(request);
}

Result<records::LocalExport> prepare_local_prop(App& /*app*/, const std::string& prop_id) {
  return local_prop_answer(prop_id);
}

Result<records::AgentExport> prepare_local_agent(App& /*app*/, const records::LocalAgentRequest& request) {
  return local_agent_answer(request);
}

// The registration ends when this returns, on every path: its flag is set and its id freed.
Result<records::AgentClipExport> prepare_local_agent_clip(App& /*app*/, const records::AgentClipRequest& request) {
  // A registration that fails ends the call before any build starts; otherwise its flag is what
  // cancel_local_agent_clip sets for this request id.
  auto registration = register_agent_clip_request(request.request_id);
  if (!registration) return fail(std::move(registration.error()));
  return local_agent_clip_answer(request, registration->flag());
}

Status cancel_local_agent_clip(App& /*app*/, const std::string& request_id) {
  // Only sets the flag of the registered request; the running build and the check after it read
  // that flag.
  return cancel_agent_clip_request(request_id);
}

// A copy of the shared library, which the binding writes.
Result<records::AgentClipLibrary> local_agent_animation_library(App& /*app*/,
                                                                const records::AgentLibraryRequest& request) {
  auto library = local_agent_animation_library_answer(request);
  if (!library) return fail(std::move(library.error()));
  // The double dereference copies the shared library into the result, which the binding then
  // writes.
  return **library;
}

Result<std::string> read_local_model(App& /*app*/, const std::string& key, const std::string& asset) {
  return read_local_model_command(key, asset);
}

Result<records::StickerMaterial> prepare_local_sticker(App& /*app*/, const std::string& sticker_id) {
  return local_models::prepare_local_sticker(sticker_id);
}

// Sticker files are read without the asset-cache gate: the sticker cache is not part of it.
Result<std::string> read_local_sticker(App& /*app*/, const std::string& key, const std::string& asset) {
  return read_local_sticker_command(key, asset);
}

Result<std::optional<Cs2ArchiveStatus>> steam_assets(App& /*app*/) { return steam::steam_assets(); }

Result<std::optional<Cs2ArchiveStatus>> set_cs2_folder(App& /*app*/, const std::optional<std::string>& path) {
  return steam::set_cs2_folder(path);
}

// The picker is modal to the main window when it exists, otherwise it opens without an owner.
Result<std::optional<std::string>> choose_cs2_folder(App& app, const OwnerWindow& owner, std::optional<bool> english) {
  // The texts the steam side passes are ignored; the shell's picker purpose chooses the title and
  // button texts itself.
  const FolderPicker picker = [&](const FolderPickerTexts& /*texts*/,
                                  bool in_english) -> Result<std::optional<std::string>> {
    // The shell's game-folder purpose shows the same title and button texts.
    return shell::show_folder_picker(app.shell(), owner(), in_english, shell::FolderPurpose::Cs2Folder);
  };
  // A missing language choice means the non-English texts.
  return steam::choose_cs2_folder(english.value_or(false), picker);
}

// The decompiler in use, for the settings page; a chosen program is asked for its version.
Result<DecompilerStatus> local_decompiler(App& /*app*/) { return decompiler_status(); }

// Nothing when the picker was cancelled; otherwise the new status.
Result<std::optional<DecompilerStatus>> choose_local_decompiler(App& app, const OwnerWindow& owner) {
  // A missing models folder does not stop the choice; an empty path is passed instead.
  auto root = local_models_dir();
  const auto pick = [&]() -> Result<std::optional<std::string>> {
    auto answer = shell::show_decompiler_picker(app.shell(), owner());
    // A picker that fails is reported with the fixed file-picker text, and its own error is
    // dropped.
    if (!answer) return fail(open_file_picker_failed_text);
    return answer;
  };
  return choose_decompiler_status(pick, root ? *root : std::filesystem::path());
}

// Forgets the kept choice; the environment variable, when set, still decides.
Result<DecompilerStatus> use_carried_decompiler(App& /*app*/) {
  // Saving nothing forgets the chosen program; the status is then worked out again from what is
  // left.
  if (auto saved = save_decompiler_path(std::nullopt); !saved) return fail(std::move(saved.error()));
  return decompiler_status();
}

}  // namespace

// Indexes and cancellation are registered as Sync, builds and reads run blocking, and the
// game-folder commands run Async.
void register_local_models_commands(CommandTable& table) {
  table.add(bind<&local_model_index>("local_model_index", Mode::Sync));
  table.add(bind<&local_prop_index>("local_prop_index", Mode::Sync));
  table.add(bind<&local_viewmodel_index>("local_viewmodel_index", Mode::Sync));
  // Each build prefix here matches the row of the same command in command_tasks.cpp, and an
  // escaped failure keeps its cause after the prefix.
  table.add(bind<&prepare_local_model>("prepare_local_model",
                                       blocking().failure_prefix("Не удалось подготовить модель: "),
                                       arg<records::LocalModelRequest>("request")));
  table.add(bind<&prepare_local_viewmodel>("prepare_local_viewmodel",
                                           blocking().failure_prefix("Не удалось подготовить вид от первого лица: "),
                                           arg<records::LocalViewModelRequest>("request")));
  table.add(bind<&prepare_local_prop>(
      "prepare_local_prop", blocking().failure_prefix("Не удалось подготовить предмет: "), arg<std::string>("propId")));
  table.add(bind<&prepare_local_agent>("prepare_local_agent",
                                       blocking().failure_prefix("Не удалось подготовить агента: "),
                                       arg<records::LocalAgentRequest>("request")));
  table.add(bind<&prepare_local_agent_clip>("prepare_local_agent_clip",
                                            blocking().failure_prefix("Не удалось подготовить анимацию: "),
                                            arg<records::AgentClipRequest>("request")));
  table.add(bind<&cancel_local_agent_clip>("cancel_local_agent_clip", Mode::Sync, arg<std::string>("requestId")));
  table.add(bind<&local_agent_animation_library>("local_agent_animation_library",
                                                 blocking().failure_prefix("Не удалось открыть библиотеку анимаций: "),
                                                 arg<records::AgentLibraryRequest>("request")));
  table.add(bind<&read_local_model>("read_local_model", blocking().failure_prefix("Не удалось прочитать модель: "),
                                    arg<std::string>("key"), arg<std::string>("asset")));
  // An empty prefix leaves the failure's own text as the whole answer, as for the sticker rows of
  // the task table.
  table.add(bind<&prepare_local_sticker>("prepare_local_sticker", blocking().failure_prefix(""),
                                         arg<std::string>("stickerId")));
  table.add(bind<&read_local_sticker>("read_local_sticker", blocking().failure_prefix(""), arg<std::string>("key"),
                                      arg<std::string>("asset")));
  table.add(bind<&steam_assets>("steam_assets", RunOptions(Mode::Async).failure_prefix("")));
  // failure_text replaces the cause entirely, matching the rows that have with_description false
  // in the task table.
  table.add(bind<&set_cs2_folder>("set_cs2_folder", RunOptions(Mode::Async).failure_text(check_folder_failed_text),
                                  arg<std::optional<std::string>>("path")));
  table.add(bind<&choose_cs2_folder>("choose_cs2_folder", RunOptions(Mode::Async).failure_text(open_picker_failed_text),
                                     owner_window(), arg<std::optional<bool>>("english")));
  table.add(bind<&local_decompiler>("local_decompiler", blocking().failure_text(decompiler_failed_text)));
  table.add(bind<&choose_local_decompiler>("choose_local_decompiler", blocking().failure_text(decompiler_failed_text),
                                           owner_window()));
  table.add(bind<&use_carried_decompiler>("use_carried_decompiler", blocking().failure_text(decompiler_failed_text)));
}

}  // namespace velmora::local_models::commands
