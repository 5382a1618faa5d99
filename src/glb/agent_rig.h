#pragma once
// The agent model (body, gloves bound to its skeleton, a weapon at its "wpn" bone, its clips) and
// the small per-clip files that play one more clip on an agent the viewer already shows.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "glb/first_person_rig.h"
#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

Status agent_rig_build(const std::filesystem::path& body, const std::optional<std::filesystem::path>& gloves,
                       const std::optional<std::filesystem::path>& weapon, const ClipFiles& clips,
                       const std::filesystem::path& output);

// Copies gloves into output and binds its ".worldmodel" skin to the body's bones, adding the glove
// bones the body lacks; yields the output index of the glove mesh node.
Result<std::uint64_t> agent_glove_skin(GlbDocument& output, const GlbDocument& gloves, NodeNameTable& body_table);

// Reads only the JSON of the agent model; the output holds its skeleton without meshes and the one
// clip as the animation `name`.
Status rig_agent_clip(const std::filesystem::path& agent, const std::filesystem::path& clip, std::string_view name,
                      bool with_weapon, const std::filesystem::path& output);

// Names of node and its descendants with their own indices, leaving out "VelmoraWeapon" subtrees.
Status index_agent_bone_names(const GlbDocument& document, std::uint64_t node, NodeNameTable& table);
std::optional<std::size_t> find_weapon_node(const nlohmann::json& nodes);
// The node without "mesh", "skin", "camera", "weights" and "extensions".
nlohmann::json skeleton_node_copy(const nlohmann::json& node);

}  // namespace velmora::glb
