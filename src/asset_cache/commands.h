#pragma once
// Commands of the asset cache: status, limit, clear and the page's leases.
#include "core/command_table.h"

namespace velmora::asset_cache::commands {

void register_asset_cache_commands(core::CommandTable& table);

}  // namespace velmora::asset_cache::commands
