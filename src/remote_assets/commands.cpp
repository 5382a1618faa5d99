// Commands of the asset server: reading its files through the remote asset cache. The server
// model and prop builds bind their commands in server_models, which builds on this module.
#include "remote_assets/commands.h"

#include <exception>

#include "core/command_binding.h"
#include "records/ipc_requests.h"
#include "records/record_io.h"
#include "remote_assets/asset_kind.h"
#include "remote_assets/remote_asset_reader.h"

// The module's own functions, which bodies of the same name call as velmora::NAME.
namespace velmora {
using remote_assets::read_remote_asset;
}  // namespace velmora

namespace velmora::remote_assets::commands {

using core::App;
using core::arg;
using core::bind;
using core::CommandTable;
using core::Mode;

namespace {

Result<std::string> read_remote_asset(App& app, const std::string& base_url, const std::string& path, AssetKind kind) {
  try {
    return app.runtime.run_blocking([&] { return velmora::read_remote_asset(base_url, path, kind); });
  } catch (const std::exception&) {
    return fail("Не удалось завершить загрузку ресурса VPS");
  }
}

}  // namespace

void register_remote_assets_commands(CommandTable& table) {
  table.add(bind<&read_remote_asset>("read_remote_asset", Mode::Async, arg<std::string>("baseUrl"),
                                     arg<std::string>("path"), arg<AssetKind>("kind")));
}

}  // namespace velmora::remote_assets::commands
