// Commands of the model and screenshot export; the export itself is not part of this build yet.
#include "model_export/commands.h"

#include "core/command_binding.h"
#include "records/ipc_requests.h"

namespace velmora::commands {
namespace {

Result<nlohmann::json> begin_model_export(App& /*app*/, const std::string& /*window*/,
                                          const records::ExportRequest& /*request*/) {
  return fail(not_available_text);
}

Status write_export_glb(App& /*app*/, const std::string& /*window*/, const shell::Call& /*request*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> finish_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/,
                                           Channel /*progress*/) {
  return fail(not_available_text);
}

Status abort_model_export(App& /*app*/, const std::string& /*window*/, const std::string& /*id*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> save_screenshot(App& /*app*/, const std::vector<std::uint8_t>& /*png*/,
                                       const std::string& /*suggested_name*/, std::optional<bool> /*english*/) {
  return fail(not_available_text);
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
}

}  // namespace velmora::commands
