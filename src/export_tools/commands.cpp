// Commands of the export tools; the tools themselves are not part of this build yet.
#include "export_tools/commands.h"

#include "core/command_binding.h"

namespace velmora::commands {
namespace {

Result<nlohmann::json> model_export_formats(App& /*app*/, const std::string& /*window*/,
                                            std::optional<bool> /*refresh*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> choose_export_blender(App& /*app*/, const std::string& /*window*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> reset_export_blender(App& /*app*/, const std::string& /*window*/) {
  return fail(not_available_text);
}

Status open_blender_download(App& /*app*/, const std::string& /*window*/, bool /*collada*/) {
  return fail(not_available_text);
}

Result<nlohmann::json> install_unreal_importer(App& /*app*/, const std::string& /*window*/, bool /*english*/) {
  return fail(not_available_text);
}

}  // namespace

void register_export_tools_commands(CommandTable& table) {
  table.add(
      bind<&model_export_formats>("model_export_formats", Mode::Async, window(), arg<std::optional<bool>>("refresh")));
  table.add(bind<&choose_export_blender>("choose_export_blender", Mode::Async, window()));
  table.add(bind<&reset_export_blender>("reset_export_blender", Mode::Async, window()));
  table.add(bind<&open_blender_download>("open_blender_download", Mode::Sync, window(), arg<bool>("collada")));
  table.add(bind<&install_unreal_importer>("install_unreal_importer", Mode::Async, window(), arg<bool>("english")));
}

}  // namespace velmora::commands
