// Commands of the asset server: reading its files through the remote asset cache. The server
// model and prop builds bind their commands in local_models/server, which builds on this module.
#include "remote_assets/commands.h"

#include <exception>

#include "core/command_binding.h"
#include "records/ipc_requests.h"
#include "records/record_io.h"
#include "remote_assets/asset_kind.h"
#include "remote_assets/remote_asset_reader.h"

namespace velmora::commands {
namespace {

Result<nlohmann::json> prepare_server_viewmodel(App& /*app*/, const std::string& /*base_url*/,
                                                const records::LocalViewModelRequest& /*request*/,
                                                Channel /*progress*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> prepare_server_agent(App& /*app*/, const std::string& /*base_url*/,
                                            const records::AgentRequest& /*request*/, Channel /*progress*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> prepare_server_agent_clip(App& /*app*/, const records::ClipRequest& /*request*/) {
  return fail(not_available_text);
}

Result<std::string> read_remote_asset(App& app, const std::string& base_url, const std::string& path, AssetKind kind) {
  try {
    return app.runtime.run_blocking([&] { return velmora::read_remote_asset(base_url, path, kind); });
  } catch (const std::exception&) {
    return fail("Не удалось завершить загрузку ресурса VPS");
  }
}

}  // namespace

void register_remote_assets_commands(CommandTable& table) {
  table.add(bind<&prepare_server_viewmodel>("prepare_server_viewmodel", Mode::Async, arg<std::string>("baseUrl"),
                                            arg<records::LocalViewModelRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_agent>("prepare_server_agent", Mode::Async, arg<std::string>("baseUrl"),
                                        arg<records::AgentRequest>("request"), channel("progress")));
  table.add(
      bind<&prepare_server_agent_clip>("prepare_server_agent_clip", Mode::Async, arg<records::ClipRequest>("request")));
  table.add(bind<&read_remote_asset>("read_remote_asset", Mode::Async, arg<std::string>("baseUrl"),
                                     arg<std::string>("path"), arg<AssetKind>("kind")));
}

}  // namespace velmora::commands
