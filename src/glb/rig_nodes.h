#pragma once
// Node steps shared by the first-person and agent rigs.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

// An index entry that must name one of count items: "Некорректный индекс GLB" otherwise.
Result<std::uint64_t> item_index(const nlohmann::json& value, std::uint64_t count);

// The number of nodes of a document ("nodes" not an array counts as none).
std::uint64_t node_count(const GlbDocument& document);

// Removes node from the "children" of every output node, so it can take a new parent.
void detach_node(GlbDocument& document, std::uint64_t node);

// Makes room in the output's buffer for the inputs still to come, so their appends never move it.
void reserve_for_inputs(GlbDocument& output, std::initializer_list<const std::filesystem::path*> inputs,
                        const std::vector<std::pair<std::string, std::filesystem::path>>& clips);

// {"children": children, "name": name} plus the weapon rotation when asked; yields its index.
Result<std::uint64_t> append_group_node(GlbDocument& document, const char* name, const nlohmann::json& children,
                                        bool weapon_rotation);

// Appends the weapon model under a new "VelmoraWeapon" group (turned into the rigs' frame), indexes its
// skeleton's node names into weapon_table and hangs the group from the holder's "wpn" bone;
// missing_attachment is the failure when the holder has none.
Status attach_weapon(GlbDocument& output, const GlbDocument& weapon, NodeNameTable& weapon_table,
                     const NodeNameTable& holder_table, const char* missing_attachment);

}  // namespace velmora::glb
