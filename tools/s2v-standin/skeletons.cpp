#include "skeletons.h"

namespace velmora::standin {
namespace {

using List = std::vector<Bone>;

List agent() {
  // As in the game: the neck and both clavicles hang under the upper spine.
  return {{"pelvis", -1}, {"spine_0", 0},     {"spine_1", 1},      {"spine_2", 2},      {"spine_3", 3},
          {"neck_0", 4},  {"head_0", 5},      {"clavicle_L", 4},   {"arm_upper_L", 7},  {"arm_lower_L", 8},
          {"hand_L", 9},  {"clavicle_R", 4},  {"arm_upper_R", 11}, {"arm_lower_R", 12}, {"hand_R", 13},
          {"wpn", 14},    {"leg_upper_L", 0}, {"leg_upper_R", 0}};
}

// The arms hang in front of the first-person eye, which looks from the origin along +Z: the root
// turns its frame so that the bones' X runs forward (the hands roll about their forearms), Y up and
// Z to the right of the view. The weapon bone hangs under the right forearm, turned so that a weapon
// hung from it with the rig's quarter turns lies along the same axes; the hands' rolls leave it still.
List arms() {
  constexpr std::array<float, 4> facing_forward = {0.0f, -0.70710677f, 0.0f, 0.70710677f};
  constexpr std::array<float, 4> weapon_turn = {-0.5f, -0.5f, -0.5f, 0.5f};
  using T = std::array<float, 3>;
  return {{"arms_root", -1, true, std::nullopt, facing_forward},
          {"clavicle_L", 0, true, T{0.0f, -0.14f, -0.16f}},
          {"arm_upper_L", 1, true, T{0.1f, 0.0f, 0.0f}},
          {"arm_lower_L", 2, true, T{0.14f, 0.02f, 0.03f}},
          {"hand_L", 3, true, T{0.22f, 0.0f, 0.0f}},
          {"arm_lower_L_TWIST", 3, true, T{0.1f, 0.0f, 0.0f}},
          {"arm_lower_L_TWIST1", 3, true, T{0.17f, 0.0f, 0.0f}},
          {"clavicle_R", 0, true, T{0.0f, -0.14f, 0.16f}},
          {"arm_upper_R", 7, true, T{0.1f, 0.0f, 0.0f}},
          {"arm_lower_R", 8, true, T{0.14f, 0.02f, -0.03f}},
          {"hand_R", 9, true, T{0.22f, 0.0f, 0.0f}},
          {"arm_lower_R_TWIST", 9, true, T{0.1f, 0.0f, 0.0f}},
          {"arm_lower_R_TWIST1", 9, true, T{0.17f, 0.0f, 0.0f}},
          {"wpn", 9, true, T{0.22f, 0.03f, 0.0f}, weapon_turn}};
}

// The glove root is no joint, so every glove joint has a parent the body or the arms know.
List gloves() {
  // The attachment bones sit under the hands; only the world model's skin binds them.
  return {{"glove_root", -1, false}, {"arm_lower_L", 0},  {"hand_L", 1},
          {"arm_lower_L_TWIST", 1},  {"arm_lower_R", 0},  {"hand_R", 4},
          {"arm_lower_R_TWIST", 4},  {"attachHand_L", 2}, {"attachHand_R", 5}};
}

List weapon() { return {{"weapon_root", -1}, {"bolt", 0}, {"magazine", 0}}; }

List chicken() { return {{"chicken_root", -1}, {"body", 0}, {"head", 1}, {"leg_L", 1}, {"leg_R", 1}}; }

}  // namespace

std::optional<std::vector<Bone>> builtin_skeleton(std::string_view name) {
  if (name == "agent") return agent();
  if (name == "arms") return arms();
  if (name == "gloves") return gloves();
  if (name == "weapon") return weapon();
  if (name == "chicken") return chicken();
  return std::nullopt;
}

std::vector<Bone> weapon_clip_skeleton(std::string_view name) {
  List bones = {{"animation/skeletons/weapons/" + std::string(name) + ".vnmskel", -1}};
  for (Bone bone : weapon()) {
    bone.parent = bone.parent + 1;
    bones.push_back(std::move(bone));
  }
  return bones;
}

}  // namespace velmora::standin
