#include "server_models/commands.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "core/command_binding.h"
#include "records/ipc_requests.h"
#include "server_models/server_agent.h"
#include "server_models/server_agent_clip.h"
#include "server_models/server_builds.h"
#include "server_models/server_viewmodel.h"

// The module's own functions, which bodies of the same name call as velmora::NAME.
namespace velmora {
using server_models::prepare_server_agent;
using server_models::prepare_server_agent_clip;
using server_models::prepare_server_model;
using server_models::prepare_server_prop;
using server_models::prepare_server_viewmodel;
}  // namespace velmora

namespace velmora::server_models::commands {

using core::App;
using core::arg;
using core::bind;
using core::Channel;
using core::channel;
using core::CommandTable;
using core::JsonText;
using core::Mode;

namespace {

// A progress message that cannot be delivered must not end the build.
ProgressSink channel_sink(const Channel& channel) {
  return [channel](const nlohmann::json& message) {
    try {
      channel.send(message);
    } catch (const std::exception&) {
    }
  };
}

Result<JsonText> prepare_server_model(App& app, const std::string& base_url, const records::LocalModelRequest& request,
                                      Channel progress) {
  try {
    auto answer = app.runtime.run_blocking(
        [&] { return velmora::prepare_server_model(base_url, request, channel_sink(progress)); });
    if (!answer) return fail(std::move(answer.error()));
    return JsonText{std::move(*answer)};
  } catch (const std::exception& error) {
    return fail(std::string("Не удалось загрузить модель: ") + error.what());
  }
}

Result<JsonText> prepare_server_prop(App& app, const std::string& base_url, const std::string& prop_id,
                                     Channel progress) {
  try {
    auto answer = app.runtime.run_blocking(
        [&] { return velmora::prepare_server_prop(base_url, prop_id, channel_sink(progress)); });
    if (!answer) return fail(std::move(answer.error()));
    return JsonText{std::move(*answer)};
  } catch (const std::exception& error) {
    return fail(std::string("Не удалось загрузить предмет: ") + error.what());
  }
}

Result<JsonText> prepare_server_viewmodel(App& app, const std::string& base_url,
                                          const records::LocalViewModelRequest& request, Channel progress) {
  try {
    auto answer = app.runtime.run_blocking(
        [&] { return velmora::prepare_server_viewmodel(base_url, request, channel_sink(progress)); });
    if (!answer) return fail(std::move(answer.error()));
    return JsonText{std::move(*answer)};
  } catch (const std::exception& error) {
    return fail(std::string("Не удалось загрузить осмотр: ") + error.what());
  }
}

Result<JsonText> prepare_server_agent(App& app, const std::string& base_url, const records::AgentRequest& request,
                                      Channel progress) {
  try {
    auto answer = app.runtime.run_blocking(
        [&] { return velmora::prepare_server_agent(base_url, request, channel_sink(progress)); });
    if (!answer) return fail(std::move(answer.error()));
    return JsonText{std::move(*answer)};
  } catch (const std::exception& error) {
    return fail(std::string("Не удалось загрузить агента: ") + error.what());
  }
}

Result<JsonText> prepare_server_agent_clip(App& app, const records::ClipRequest& request) {
  try {
    auto answer = app.runtime.run_blocking([&] { return velmora::prepare_server_agent_clip(request); });
    if (!answer) return fail(std::move(answer.error()));
    return JsonText{std::move(*answer)};
  } catch (const std::exception& error) {
    return fail(std::string("Не удалось загрузить анимацию: ") + error.what());
  }
}

}  // namespace

void register_server_models_commands(CommandTable& table) {
  table.add(bind<&prepare_server_viewmodel>("prepare_server_viewmodel", Mode::Async, arg<std::string>("baseUrl"),
                                            arg<records::LocalViewModelRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_agent>("prepare_server_agent", Mode::Async, arg<std::string>("baseUrl"),
                                        arg<records::AgentRequest>("request"), channel("progress")));
  table.add(
      bind<&prepare_server_agent_clip>("prepare_server_agent_clip", Mode::Async, arg<records::ClipRequest>("request")));
  table.add(bind<&prepare_server_model>("prepare_server_model", Mode::Async, arg<std::string>("baseUrl"),
                                        arg<records::LocalModelRequest>("request"), channel("progress")));
  table.add(bind<&prepare_server_prop>("prepare_server_prop", Mode::Async, arg<std::string>("baseUrl"),
                                       arg<std::string>("propId"), channel("progress")));
}

}  // namespace velmora::server_models::commands
