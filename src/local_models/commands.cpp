// Commands of the local model builder: builds and reads run on the blocking pool; the game-folder
// commands answer from steam.cpp.
#include "local_models/commands.h"

#include <exception>
#include <future>
#include <memory>

#include "core/command_binding.h"
#include "data_tables/animation_tables.h"
#include "data_tables/item_tables.h"
#include "local_models/command_tasks.h"
#include "local_models/decompiler_choice.h"
#include "local_models/weapon_build.h"
#include "shell/dialogs.h"
#include "steam/steam.h"

// The module's own functions, which bodies of the same name call as velmora::NAME.
namespace velmora {
using steam::choose_cs2_folder;
using steam::set_cs2_folder;
using steam::steam_assets;
}  // namespace velmora

namespace velmora::local_models::commands {

using core::App;
using core::arg;
using core::bind;
using core::CommandTable;
using core::JsonText;
using core::Mode;
using steam::FolderPicker;
using steam::FolderPickerTexts;
using steam::serialize_cs2_archive_status;

namespace {

// Failures of the work itself (an escaped exception) in the owner's words.
constexpr const char* check_folder_failed_text = "Не удалось проверить папку CS2";
constexpr const char* open_picker_failed_text = "Не удалось открыть выбор папки";
constexpr const char* decompiler_failed_text = "Не удалось проверить декомпилятор";
constexpr const char* open_file_picker_failed_text = "Не удалось открыть выбор файла";

// The main window, looked up on the main loop: the windowed shell's window list belongs to it.
std::optional<std::string> main_window_owner(App& app) {
  auto found = std::make_shared<std::promise<bool>>();
  auto answer = found->get_future();
  app.post([&app, found] { found->set_value(app.shell().has_window("main")); });
  return answer.get() ? std::optional<std::string>("main") : std::nullopt;
}

// The picker is modal to the main window when it exists, otherwise it opens without an owner.
FolderPicker shell_folder_picker(App& app) {
  return [&app](const FolderPickerTexts& /*texts*/, bool english) -> Result<std::optional<std::string>> {
    // The shell's game-folder purpose shows the same title and button texts.
    return shell::show_folder_picker(app.shell(), main_window_owner(app), english, shell::FolderPurpose::Cs2Folder);
  };
}

Result<nlohmann::json> local_model_index(App& /*app*/) { return data_tables::local_model_index(); }

Result<nlohmann::json> local_prop_index(App& /*app*/) { return data_tables::local_prop_index(); }

Result<nlohmann::json> local_viewmodel_index(App& /*app*/) { return data_tables::local_viewmodel_index(); }

Result<JsonText> prepare_local_model(App& app, const records::LocalModelRequest& request) {
  auto answer = app.runtime.run_blocking([&] { return prepare_local_model_command(request); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

Result<JsonText> prepare_local_viewmodel(App& app, const records::LocalViewModelRequest& request) {
  auto answer = app.runtime.run_blocking([&] { return prepare_local_viewmodel_command(request); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

Result<JsonText> prepare_local_prop(App& app, const std::string& prop_id) {
  auto answer = app.runtime.run_blocking([&] { return prepare_local_prop_command(prop_id); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

Result<JsonText> prepare_local_agent(App& app, const records::LocalAgentRequest& request) {
  auto answer = app.runtime.run_blocking([&] { return prepare_local_agent_command(request); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

// The registration ends when this returns, on every path: its flag is set and its id freed.
Result<JsonText> prepare_local_agent_clip(App& app, const records::AgentClipRequest& request) {
  auto registration = register_agent_clip_request(request.request_id);
  if (!registration) return fail(std::move(registration.error()));
  const SharedCancelFlag& cancel = registration->flag();
  auto answer = app.runtime.run_blocking([&] { return prepare_local_agent_clip_command(request, cancel); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

Status cancel_local_agent_clip(App& /*app*/, const std::string& request_id) {
  return cancel_agent_clip_request(request_id);
}

Result<JsonText> local_agent_animation_library(App& app, const records::AgentLibraryRequest& request) {
  auto answer = app.runtime.run_blocking([&] { return local_agent_animation_library_command(request); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

Result<std::string> read_local_model(App& app, const std::string& key, const std::string& asset) {
  return app.runtime.run_blocking([&] { return read_local_model_command(key, asset); });
}

Result<JsonText> prepare_local_sticker(App& app, const std::string& sticker_id) {
  auto answer = app.runtime.run_blocking([&] { return prepare_local_sticker_command(sticker_id); });
  if (!answer) return fail(std::move(answer.error()));
  return JsonText{std::move(*answer)};
}

// Sticker files are read without the asset-cache gate: the sticker cache is not part of it.
Result<std::string> read_local_sticker(App& app, const std::string& key, const std::string& asset) {
  return app.runtime.run_blocking([&] { return read_local_sticker_command(key, asset); });
}

Result<JsonText> steam_assets(App& /*app*/) { return JsonText{serialize_cs2_archive_status(velmora::steam_assets())}; }

Result<JsonText> set_cs2_folder(App& /*app*/, const std::optional<std::string>& path) {
  try {
    auto status = velmora::set_cs2_folder(path);
    if (!status) return fail(std::move(status.error()));
    return JsonText{serialize_cs2_archive_status(*status)};
  } catch (const std::exception&) {
    return fail(check_folder_failed_text);
  }
}

Result<nlohmann::json> choose_cs2_folder(App& app, std::optional<bool> english) {
  try {
    auto chosen = velmora::choose_cs2_folder(english.value_or(false), shell_folder_picker(app));
    if (!chosen) return fail(std::move(chosen.error()));
    return *chosen ? nlohmann::json(**chosen) : nlohmann::json();
  } catch (const std::exception&) {
    return fail(open_picker_failed_text);
  }
}

// The decompiler in use, for the settings page; a chosen program is asked for its version.
Result<JsonText> local_decompiler(App& app) {
  auto status = app.runtime.run_blocking([]() -> Result<std::string> {
    try {
      return decompiler_status_json();
    } catch (const std::exception&) {
      return fail(decompiler_failed_text);
    }
  });
  if (!status) return fail(std::move(status.error()));
  return JsonText{std::move(*status)};
}

// Nothing when the picker was cancelled; otherwise the new status.
Result<JsonText> choose_local_decompiler(App& app) {
  auto chosen = app.runtime.run_blocking([&app]() -> Result<std::optional<std::string>> {
    try {
      auto root = local_models_dir();
      const auto pick = [&app]() -> Result<std::optional<std::string>> {
        auto answer = shell::show_decompiler_picker(app.shell(), main_window_owner(app));
        if (!answer) return fail(open_file_picker_failed_text);
        return answer;
      };
      return choose_decompiler(pick, root ? *root : std::filesystem::path());
    } catch (const std::exception&) {
      return fail(decompiler_failed_text);
    }
  });
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return JsonText{"null"};
  return JsonText{std::move(**chosen)};
}

// Forgets the kept choice; the environment variable, when set, still decides.
Result<JsonText> use_carried_decompiler(App& app) {
  auto status = app.runtime.run_blocking([]() -> Result<std::string> {
    try {
      if (!save_decompiler_path(std::nullopt)) return fail("Не удалось сохранить выбор декомпилятора");
      return decompiler_status_json();
    } catch (const std::exception&) {
      return fail(decompiler_failed_text);
    }
  });
  if (!status) return fail(std::move(status.error()));
  return JsonText{std::move(*status)};
}

}  // namespace

void register_local_models_commands(CommandTable& table) {
  table.add(bind<&local_model_index>("local_model_index", Mode::Sync));
  table.add(bind<&local_prop_index>("local_prop_index", Mode::Sync));
  table.add(bind<&local_viewmodel_index>("local_viewmodel_index", Mode::Sync));
  table.add(bind<&prepare_local_model>("prepare_local_model", Mode::Async, arg<records::LocalModelRequest>("request")));
  table.add(bind<&prepare_local_viewmodel>("prepare_local_viewmodel", Mode::Async,
                                           arg<records::LocalViewModelRequest>("request")));
  table.add(bind<&prepare_local_prop>("prepare_local_prop", Mode::Async, arg<std::string>("propId")));
  table.add(bind<&prepare_local_agent>("prepare_local_agent", Mode::Async, arg<records::LocalAgentRequest>("request")));
  table.add(bind<&prepare_local_agent_clip>("prepare_local_agent_clip", Mode::Async,
                                            arg<records::AgentClipRequest>("request")));
  table.add(bind<&cancel_local_agent_clip>("cancel_local_agent_clip", Mode::Sync, arg<std::string>("requestId")));
  table.add(bind<&local_agent_animation_library>("local_agent_animation_library", Mode::Async,
                                                 arg<records::AgentLibraryRequest>("request")));
  table.add(
      bind<&read_local_model>("read_local_model", Mode::Async, arg<std::string>("key"), arg<std::string>("asset")));
  table.add(bind<&prepare_local_sticker>("prepare_local_sticker", Mode::Async, arg<std::string>("stickerId")));
  table.add(
      bind<&read_local_sticker>("read_local_sticker", Mode::Async, arg<std::string>("key"), arg<std::string>("asset")));
  table.add(bind<&steam_assets>("steam_assets", Mode::Async));
  table.add(bind<&set_cs2_folder>("set_cs2_folder", Mode::Async, arg<std::optional<std::string>>("path")));
  table.add(bind<&choose_cs2_folder>("choose_cs2_folder", Mode::Async, arg<std::optional<bool>>("english")));
  table.add(bind<&local_decompiler>("local_decompiler", Mode::Async));
  table.add(bind<&choose_local_decompiler>("choose_local_decompiler", Mode::Async));
  table.add(bind<&use_carried_decompiler>("use_carried_decompiler", Mode::Async));
}

}  // namespace velmora::local_models::commands
