#pragma once
// The first-person model: the arms skeleton driving the glove mesh, the weapon hung from the arms'
// "wpn" bone, and every clip an animation of the combined skeleton, written as one GLB.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmora::glb {

// (clip name, clip GLB path), in the order the animations are written.
using ClipFiles = std::vector<std::pair<std::string, std::filesystem::path>>;

// The output is written last; an earlier error leaves it untouched.
Status rig_first_person_model(const std::filesystem::path& arms, const std::filesystem::path& gloves,
                              const std::filesystem::path& weapon, const ClipFiles& clips,
                              const std::filesystem::path& output);

}  // namespace velmora::glb
