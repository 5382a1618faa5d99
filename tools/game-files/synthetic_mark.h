#pragma once
// The entry that marks an archive as one velmora-fake-game wrote. The decompiler stand-in reads
// only marked archives, so it never passes for a real decompiler on a real game installation.
#include <string_view>

#include "vpk_writer.h"

namespace velmora::game_files {

inline constexpr std::string_view synthetic_mark_path = "velmora/synthetic-game.mark";
inline constexpr std::string_view synthetic_mark_text = "velmora-fake-game synthetic archive 1\n";

VpkSourceEntry synthetic_mark_entry();

}  // namespace velmora::game_files
