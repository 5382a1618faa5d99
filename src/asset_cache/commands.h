#pragma once
// Commands of the asset cache; the cache itself is not part of this build yet.
#include "core/command_table.h"

namespace velmora::commands {

void register_asset_cache_commands(CommandTable& table);

}  // namespace velmora::commands
