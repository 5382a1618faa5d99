// Commands of the online services (statistics, studio profile, scene transfer); the services themselves are not part of
// this build yet.
#include "online/commands.h"

#include "core/command_binding.h"

namespace velmora::commands {
namespace {

Status velmora_stats_heartbeat(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_enabled(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_stats(App& /*app*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_users(App& /*app*/, std::uint32_t /*offset*/) { return fail(not_available_text); }

Result<nlohmann::json> velmora_owner_profiles(App& /*app*/, std::optional<std::uint32_t> /*offset*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> profile_request(App& /*app*/, const std::string& /*action*/) { return fail(not_available_text); }

Status open_profile_browser(App& /*app*/, const std::string& /*token*/) { return fail(not_available_text); }

Result<nlohmann::json> pending_scene_transfer(App& /*app*/, Transfers& /*state*/) { return fail(not_available_text); }

Result<nlohmann::json> receive_scene_transfer(App& /*app*/, const std::string& /*token*/) {
  return fail(not_available_text);
}

Status acknowledge_scene_transfer(App& /*app*/, Transfers& /*state*/, const std::string& /*token*/) {
  return fail(not_available_text);
}

}  // namespace

void register_online_commands(CommandTable& table) {
  table.add(bind<&velmora_stats_heartbeat>("velmora_stats_heartbeat", Mode::Async));
  table.add(bind<&velmora_owner_enabled>("velmora_owner_enabled", Mode::Sync));
  table.add(bind<&velmora_owner_stats>("velmora_owner_stats", Mode::Async));
  table.add(bind<&velmora_owner_users>("velmora_owner_users", Mode::Async, arg<std::uint32_t>("offset")));
  table.add(bind<&velmora_owner_profiles>("velmora_owner_profiles", Mode::Async,
                                          arg<std::optional<std::uint32_t>>("offset")));
  table.add(bind<&profile_request>("profile_request", Mode::Async, arg<std::string>("action")));
  table.add(bind<&open_profile_browser>("open_profile_browser", Mode::Sync, arg<std::string>("token")));
  table.add(bind<&pending_scene_transfer>("pending_scene_transfer", Mode::Sync, state<&App::transfers>()));
  table.add(bind<&receive_scene_transfer>("receive_scene_transfer", Mode::Async, arg<std::string>("token")));
  table.add(bind<&acknowledge_scene_transfer>("acknowledge_scene_transfer", Mode::Sync, state<&App::transfers>(),
                                              arg<std::string>("token")));
}

}  // namespace velmora::commands
