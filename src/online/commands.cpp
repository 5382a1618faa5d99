// Commands of the online services: the usage heartbeat and owner statistics, the studio profile,
// and scene transfers by link. Network work runs on the blocking pool; the server is the
// configured primary one.
#include "online/commands.h"

#include <cstdlib>

#include "core/command_binding.h"
#include "net/servers.h"
#include "online/profile.h"
#include "online/scene_transfer.h"
#include "online/stats.h"
#include "platform/data_dir.h"

namespace velmora::online::commands {

using core::App;
using namespace core::bindings;
using core::CommandTable;
using core::Transfers;
using net::configured_servers;
using platform::resolve_data_dir;

namespace {

// Only the variable's presence matters; even an empty value makes a QA run.
bool qa_run() { return std::getenv("VELMORA_QA_DATA_DIR") != nullptr; }

// Read again on every call, so each command sees the current environment.
std::string primary_server() { return configured_servers().primary; }

Result<nlohmann::json> owner_page(const std::string& path) {
  auto data_dir = resolve_data_dir();
  // Any data-folder error is replaced by the owner-access text, unlike the other commands, which
  // pass the error through.
  if (!data_dir) return fail(owner_access_required_text);
  return owner_stats_request(*data_dir, primary_server(), path);
}

Status velmora_stats_heartbeat(App& /*app*/) {
  // QA runs read, write and send nothing.
  if (qa_run()) return {};
  auto data_dir = resolve_data_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  return send_heartbeat(*data_dir, primary_server());
}

Result<bool> velmora_owner_enabled(App& /*app*/) {
  auto data_dir = resolve_data_dir();
  // Never fails: a missing data folder or token answers false.
  return data_dir && load_owner_stats_token(*data_dir).has_value();
}

Result<nlohmann::json> velmora_owner_stats(App& /*app*/) { return owner_page("summary"); }

Result<nlohmann::json> velmora_owner_users(App& /*app*/, std::uint32_t offset) {
  // The offset becomes a path segment, so offset 40 asks for "users/40".
  return owner_page("users/" + std::to_string(offset));
}

Result<nlohmann::json> velmora_owner_profiles(App& /*app*/, std::optional<std::uint32_t> offset) {
  // No offset asks for "profiles-summary"; offset 20 asks for "profiles-users/20".
  return owner_page(offset ? "profiles-users/" + std::to_string(*offset) : std::string("profiles-summary"));
}

Result<nlohmann::json> profile_request(App& /*app*/, const std::string& action) {
  // Rejected here before the data folder is resolved; online::profile_request checks the action
  // again.
  if (!is_profile_action(action)) return fail(invalid_profile_operation_text);
  auto data_dir = resolve_data_dir();
  if (!data_dir) return fail(std::move(data_dir.error()));
  // Passing qa_run keeps the run's id and version out of a QA "session" body.
  return online::profile_request(*data_dir, primary_server(), action, qa_run());
}

Status open_profile_browser(App& /*app*/, const std::string& token) {
  return online::open_profile_browser(primary_server(), token);
}

Result<std::optional<std::string>> pending_scene_transfer(App& /*app*/, Transfers& transfers) {
  return online::pending_scene_transfer(transfers);
}

Result<nlohmann::json> receive_scene_transfer(App& app, const std::string& token) {
  // The token's form is checked here because receive_scene_transfer leaves that to its caller. The
  // lambda reads the primary server only when a fetch actually happens.
  if (!is_lower_hex_64(token)) return fail(invalid_scene_link_text);
  return online::receive_scene_transfer(
      app.transfers, token, [](const std::string& wanted) { return consume_scene_handoff(primary_server(), wanted); });
}

Status acknowledge_scene_transfer(App& /*app*/, Transfers& transfers, const std::string& token) {
  online::acknowledge_scene_transfer(transfers, token);
  // Always succeeds; a token that is not the oldest pending one is ignored without error.
  return {};
}

}  // namespace

void on_scene_link(App& app, const std::vector<std::string>& links) {
  queue_scene_links(app.transfers, links);
  // The event carries "null" and is sent even when no token was queued; the front-end then asks
  // pending_scene_transfer.
  app.shell().emit("main", scene_transfer_event, "null");
}

void register_online_commands(CommandTable& table) {
  // Commands that reach the network are bound with blocking() and a failure text; the Mode::Sync
  // ones only read local state, change the queue or open the browser.
  table.add(bind<&velmora_stats_heartbeat>("velmora_stats_heartbeat",
                                           blocking().failure_text("Не удалось отправить сведения о запуске")));
  table.add(bind<&velmora_owner_enabled>("velmora_owner_enabled", Mode::Sync));
  table.add(
      bind<&velmora_owner_stats>("velmora_owner_stats", blocking().failure_text("Не удалось загрузить статистику")));
  table.add(bind<&velmora_owner_users>("velmora_owner_users", blocking().failure_text("Could not load installations"),
                                       arg<std::uint32_t>("offset")));
  table.add(bind<&velmora_owner_profiles>("velmora_owner_profiles", blocking().failure_text("Could not load profiles"),
                                          arg<std::optional<std::uint32_t>>("offset")));
  table.add(bind<&profile_request>("profile_request", blocking().failure_text("Could not connect this profile"),
                                   arg<std::string>("action")));
  table.add(bind<&open_profile_browser>("open_profile_browser", Mode::Sync, arg<std::string>("token")));
  // state<&App::transfers>() supplies app.transfers as the Transfers& parameter.
  table.add(bind<&pending_scene_transfer>("pending_scene_transfer", Mode::Sync, state<&App::transfers>()));
  table.add(bind<&receive_scene_transfer>(
      "receive_scene_transfer", blocking().failure_text("Could not receive this scene."), arg<std::string>("token")));
  table.add(bind<&acknowledge_scene_transfer>("acknowledge_scene_transfer", Mode::Sync, state<&App::transfers>(),
                                              arg<std::string>("token")));
}

}  // namespace velmora::online::commands
