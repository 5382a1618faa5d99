// Commands of the asset server: reading its files through the remote asset cache. The server
// model and prop builds bind their commands in server_models, which builds on this module.
#include "remote_assets/commands.h"

#include "core/command_binding.h"
#include "records/ipc_requests.h"
#include "records/record_io.h"
#include "remote_assets/asset_kind.h"
#include "remote_assets/remote_asset_reader.h"

namespace velmora::remote_assets::commands {

using core::App;
using namespace core::bindings;
using core::CommandTable;

namespace {

Result<std::string> read_remote_asset(App& /*app*/, const std::string& base_url, const std::string& path,
                                      AssetKind kind) {
  return remote_assets::read_remote_asset(base_url, path, kind);
}

}  // namespace

void register_remote_assets_commands(CommandTable& table) {
  table.add(bind<&read_remote_asset>("read_remote_asset",
                                     blocking().failure_text("Не удалось завершить загрузку ресурса VPS"),
                                     arg<std::string>("baseUrl"), arg<std::string>("path"), arg<AssetKind>("kind")));
}

}  // namespace velmora::remote_assets::commands
