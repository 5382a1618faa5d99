#pragma once
// The animation names of a finished GLB, read from its JSON chunk alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::glb {

inline constexpr std::uint64_t kAnimationJsonLimit = 33'554'432;

// Names of the "animations" entries that have a text "name", in order. Never reads the BIN chunk.
Result<std::vector<std::string>> read_glb_animation_names(const std::filesystem::path& path);

}  // namespace velmora::glb
