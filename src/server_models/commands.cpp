/*
 * Registers the server build commands: first-person view, agent, agent clip, model and prop. Each
 * wrapper ignores the app and passes its arguments to the server_models function that does that
 * job. Every command with a progress channel turns it into a ProgressSink through channel_sink.
 * All commands are bound as blocking, and each failure's text is prefixed with a message naming
 * what could not be loaded.
 */
#include "server_models/commands.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "core/command_binding.h"
#include "records/ipc_requests.h"
#include "server_models/server_agent.h"
#include "server_models/server_agent_clip.h"
#include "server_models/server_builds.h"
#include "server_models/server_viewmodel.h"

namespace velmora::server_models::commands {

using core::App;
using namespace core::bindings;
using core::Channel;
using core::CommandTable;

namespace {

// A progress message that cannot be delivered must not end the build.
ProgressSink channel_sink(const Channel& channel) {
  // The channel is captured by copy, so the sink stays usable after the wrapper returns.
  return [channel](const nlohmann::json& message) {
    // Only exceptions derived from std::exception are swallowed; anything else thrown by send
    // still escapes.
    try {
      channel.send(message);
    } catch (const std::exception&) {
    }
  };
}

Result<ServerModelExport> prepare_server_model(App& /*app*/, const std::string& base_url,
                                               const records::LocalModelRequest& request, Channel progress) {
  return server_model_answer(base_url, request, channel_sink(progress));
}

Result<ServerModelExport> prepare_server_prop(App& /*app*/, const std::string& base_url, const std::string& prop_id,
                                              Channel progress) {
  return server_prop_answer(base_url, prop_id, channel_sink(progress));
}

Result<JsonText> prepare_server_viewmodel(App& /*app*/, const std::string& base_url,
                                          const records::LocalViewModelRequest& request, Channel progress) {
  // Unlike the other wrappers, this one turns the build's answer into JSON text with as_json
  // before returning it.
  return as_json(server_models::prepare_server_viewmodel(base_url, request, channel_sink(progress)));
}

Result<ServerAgentExport> prepare_server_agent(App& /*app*/, const std::string& base_url,
                                               const records::AgentRequest& request, Channel progress) {
  return server_models::prepare_server_agent(base_url, request, channel_sink(progress));
}

// The clip command takes no base address and no progress channel.
Result<ServerAgentClipExport> prepare_server_agent_clip(App& /*app*/, const records::ClipRequest& request) {
  return server_models::prepare_server_agent_clip(request);
}

}  // namespace

void register_server_models_commands(CommandTable& table) {
  // The arg and channel entries are listed in the order of the wrapper's parameters after App, so
  // a wrapper's signature and its entries must change together.
  table.add(bind<&prepare_server_viewmodel>(
      "prepare_server_viewmodel", blocking().failure_prefix("Не удалось загрузить осмотр: "),
      arg<std::string>("baseUrl"), arg<records::LocalViewModelRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_agent>(
      "prepare_server_agent", blocking().failure_prefix("Не удалось загрузить агента: "), arg<std::string>("baseUrl"),
      arg<records::AgentRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_agent_clip>("prepare_server_agent_clip",
                                             blocking().failure_prefix("Не удалось загрузить анимацию: "),
                                             arg<records::ClipRequest>("request")));
  table.add(bind<&prepare_server_model>(
      "prepare_server_model", blocking().failure_prefix("Не удалось загрузить модель: "), arg<std::string>("baseUrl"),
      arg<records::LocalModelRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_prop>("prepare_server_prop",
                                       blocking().failure_prefix("Не удалось загрузить предмет: "),
                                       arg<std::string>("baseUrl"), arg<std::string>("propId"), channel("progress")));
}

}  // namespace velmora::server_models::commands
