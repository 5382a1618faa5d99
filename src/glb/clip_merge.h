#pragma once
// One animation clip, exported as a GLB of its own, merged into a rigged document as a new
// animation: channels retargeted by bone name, forearm twist derived from the hands.
#include <string_view>
#include <vector>

#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

// Channels of the clip's weapon skeleton go through weapon_table, all others through arms_table.
Status merge_animation_clip(GlbDocument& output, const GlbDocument& clip, std::string_view clip_name,
                            const NodeNameTable& arms_table, const NodeNameTable& weapon_table);

// The twist bone's keys for each hand key: the hand's turn about X relative to its rest pose,
// kept continuous from key to key and scaled by weight, applied on top of the twist rest pose.
std::vector<Quaternion> twist_rotation_keys(const std::vector<Quaternion>& hand_keys, const Quaternion& hand_rest,
                                            const Quaternion& twist_rest, float weight);

}  // namespace velmora::glb
