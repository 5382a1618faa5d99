#pragma once
// Compound exports of animated models: the first-person viewmodel (arms, gloves, weapon and its
// clips re-rigged into one GLB), its per-clip exports, and the agent rig with its clip check.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "data_tables/animation_tables.h"
#include "glb/first_person_rig.h"
#include "local_models/exporter.h"
#include "platform/result.h"

namespace velmora::local_models {

// The animation names inside a viewmodel GLB; draw and reload only when they were exported.
struct ViewModelClipNames {
  std::string idle = "idle";
  std::string inspect = "inspect";
  std::optional<std::string> draw;
  std::optional<std::string> reload;
};

// Clip name -> the GLB of its export, in name order.
using ClipFileMap = std::map<std::string, std::filesystem::path>;

// Works in "viewmodel-raw" beside the destination, which stays after a failure for the next attempt.
Result<ViewModelClipNames> export_arms_glb(const Decompiler& cli, const std::filesystem::path& archive,
                                           const data_tables::ViewModelDefinition& definition,
                                           const std::optional<std::string>& glove_model,
                                           const std::filesystem::path& destination, std::uint32_t definition_index,
                                           std::optional<std::uint32_t> paint_index);

// idle and inspect must export; a failed draw or reload is left out.
Result<ClipFileMap> export_clip_glbs(const Decompiler& cli, const std::filesystem::path& archive,
                                     const std::filesystem::path& folder, const data_tables::ViewModelClips& clips);

// Clip name -> itself for every listed clip that became an animation of the output.
Result<std::map<std::string, std::string>> export_agent_animations(const std::filesystem::path& body,
                                                                   const std::optional<std::filesystem::path>& gloves,
                                                                   const std::optional<std::filesystem::path>& weapon,
                                                                   const glb::ClipFiles& clips,
                                                                   const std::filesystem::path& output);

}  // namespace velmora::local_models
