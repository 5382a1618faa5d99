/*
 * Declares one function for each IPC command body, grouped under comments that name the file
 * defining each group. Each body takes the App first. Some then take a window string or a piece of
 * App state such as Startup or Transfers, then the arguments the table has already read, and, in
 * some cases, a Channel for progress messages. Bodies that answer with no payload return Status,
 * structured answers come back as Result<nlohmann::json> or Result<JsonText>, and
 * read_local_model, read_local_sticker and read_remote_asset return Result<std::string>.
 */
#pragma once
// The bodies of the IPC commands, one file per owning module (commands/<module>_commands.cpp).
// The command table reads the arguments and calls these with them in table order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app.h"
#include "commands/channel.h"
#include "records/ipc_requests.h"
#include "result.h"
#include "shell/call.h"

namespace velmora::commands {

// The answer of every body whose module is not part of this build yet.
inline constexpr const char* not_available_text = "This command is not available yet.";

// An answer already written as JSON text: a record whose keys must keep their declared order,
// which an nlohmann::json object (keys in ascending order) would lose.
struct JsonText {
    // Holds the whole answer as serialized JSON; nothing declared here checks that it is valid.
    std::string text;
};

// startup_commands.cpp
Result<JsonText> startup_state(App& app, const std::string& window, Startup& startup);
// Unlike finish_startup and startup_progress, this body gets no Startup state.
Status close_startup(App& app, const std::string& window);
Status finish_startup(App& app, const std::string& window, Startup& startup);
// When the message key is absent or null the table's reader gives nullopt; progress must be a
// number of any kind.
Status startup_progress(App& app, const std::string& window, Startup& startup, double progress, const std::optional<std::string>& message);

// index_commands.cpp
Result<nlohmann::json> local_model_index(App& app);
// The index bodies take no arguments beyond the App.
Result<nlohmann::json> local_prop_index(App& app);
Result<nlohmann::json> local_viewmodel_index(App& app);

// local_models_commands.cpp
Result<JsonText> prepare_local_model(App& app, const records::LocalModelRequest& request);
// Request bodies get a whole record that is read from one named argument.
Result<nlohmann::json> prepare_local_viewmodel(App& app, const records::LocalViewModelRequest& request);
Result<nlohmann::json> prepare_local_prop(App& app, const std::string& prop_id);
Result<nlohmann::json> prepare_local_agent(App& app, const records::LocalAgentRequest& request);
Result<nlohmann::json> prepare_local_agent_clip(App& app, const records::AgentClipRequest& request);
// Cancels by request id alone, with no record.
Status cancel_local_agent_clip(App& app, const std::string& request_id);
Result<nlohmann::json> local_agent_animation_library(App& app, const records::AgentLibraryRequest& request);
// Answers with text instead of JSON.
Result<std::string> read_local_model(App& app, const std::string& key, const std::string& asset);
Result<nlohmann::json> prepare_local_sticker(App& app, const std::string& sticker_id);
Result<std::string> read_local_sticker(App& app, const std::string& key, const std::string& asset);
Result<JsonText> steam_assets(App& app);
Result<JsonText> set_cs2_folder(App& app, const std::optional<std::string>& path);
// The flag is optional and passed by value; an absent key gives nullopt.
Result<nlohmann::json> choose_cs2_folder(App& app, std::optional<bool> english);

// remote_assets_commands.cpp
Result<nlohmann::json> prepare_server_model(App& app, const std::string& base_url, const records::LocalModelRequest& request, Channel progress);
// Server bodies that take a Channel get it by value and can send progress messages through it
// while they run.
Result<nlohmann::json> prepare_server_viewmodel(App& app, const std::string& base_url, const records::LocalViewModelRequest& request, Channel progress);
Result<nlohmann::json> prepare_server_agent(App& app, const std::string& base_url, const records::AgentRequest& request, Channel progress);
Result<nlohmann::json> prepare_server_prop(App& app, const std::string& base_url, const std::string& prop_id, Channel progress);
// Unlike the other server bodies, this one takes neither a base URL nor a progress channel.
Result<nlohmann::json> prepare_server_agent_clip(App& app, const records::ClipRequest& request);
// Any JSON value can be given as kind, since nlohmann::json arguments accept every value.
Result<std::string> read_remote_asset(App& app, const std::string& base_url, const std::string& path, const nlohmann::json& kind);

// asset_cache_commands.cpp
Result<nlohmann::json> asset_cache_status(App& app, const std::string& window);
// limit_gb must be a non-negative integer; floats and negatives are rejected by the u64 reader.
Result<nlohmann::json> set_asset_cache_limit(App& app, const std::string& window, std::uint64_t limit_gb);
Result<nlohmann::json> clear_asset_cache(App& app, const std::string& window);
// The key is optional while the token is required.
Status lease_asset_cache(App& app, const std::string& window, const std::string& token, const std::optional<std::string>& key);

// stats_commands.cpp
Status velmora_stats_heartbeat(App& app);
Result<nlohmann::json> velmora_owner_enabled(App& app);
Result<nlohmann::json> velmora_owner_stats(App& app);
// Here the offset is required; velmora_owner_profiles takes it as optional.
Result<nlohmann::json> velmora_owner_users(App& app, std::uint32_t offset);
Result<nlohmann::json> velmora_owner_profiles(App& app, std::optional<std::uint32_t> offset);

// profile_commands.cpp
Result<nlohmann::json> profile_request(App& app, const std::string& action);
Status open_profile_browser(App& app, const std::string& token);

// scene_transfer_commands.cpp
Result<nlohmann::json> pending_scene_transfer(App& app, Transfers& state);
// Unlike the pending and acknowledge bodies, this one gets no Transfers state.
Result<nlohmann::json> receive_scene_transfer(App& app, const std::string& token);
Status acknowledge_scene_transfer(App& app, Transfers& state, const std::string& token);

// model_export_commands.cpp
Result<nlohmann::json> begin_model_export(App& app, const std::string& window, const records::ExportRequest& request);
// The only body that gets the call itself instead of read arguments. read_argument fails on a
// bytes payload, so any such payload must be read from the call.
Status write_export_glb(App& app, const std::string& window, const shell::Call& request);
// The only export body given a progress channel.
Result<nlohmann::json> finish_model_export(App& app, const std::string& window, const std::string& id, Channel progress);
Status abort_model_export(App& app, const std::string& window, const std::string& id);

// export_tools_commands.cpp
Result<nlohmann::json> model_export_formats(App& app, const std::string& window, std::optional<bool> refresh);
Result<nlohmann::json> choose_export_blender(App& app, const std::string& window);
Result<nlohmann::json> reset_export_blender(App& app, const std::string& window);
// collada is required; a missing key fails before the body runs.
Status open_blender_download(App& app, const std::string& window, bool collada);
Result<nlohmann::json> install_unreal_importer(App& app, const std::string& window, bool english);

// screenshot_commands.cpp
Result<nlohmann::json> save_screenshot(App& app, const std::vector<std::uint8_t>& png, const std::string& suggested_name, std::optional<bool> english);

}  // namespace velmora::commands
