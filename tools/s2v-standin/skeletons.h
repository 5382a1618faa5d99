#pragma once
// The built-in skeletons that payloads name; bone names follow the game's conventions that the
// re-rig relies on ("wpn" attachment, "hand_L"/"hand_R", "_TWIST" forearm bones).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::standin {

struct Bone {
  std::string name;
  int parent = -1;    // index into the same list; -1: a root
  bool joint = true;  // listed in the skin's joints
  // The rest pose in the parent's frame. Without a translation a root sits at the origin and a
  // child 0.1 above its parent.
  std::optional<std::array<float, 3>> translation = std::nullopt;
  std::array<float, 4> rotation = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
};

// Bones in parent-before-child order; nothing for an unknown name.
std::optional<std::vector<Bone>> builtin_skeleton(std::string_view name);

// A clip's weapon skeleton: root "animation/skeletons/weapons/<name>.vnmskel" above the weapon bones.
std::vector<Bone> weapon_clip_skeleton(std::string_view name);

}  // namespace velmora::standin
