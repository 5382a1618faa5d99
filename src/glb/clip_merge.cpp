/*
 * Merges a clip GLB's first animation into the output document as a new named animation. The
 * clip's key data is appended, and its samplers are copied with accessor indices shifted by the
 * append base. Each channel is retargeted by its node's name: weapon-skeleton nodes go through
 * weapon_table, the rest through arms_table. Unmatched channels and channels on bind-only nodes
 * are dropped. Each hand_L or hand_R rotation channel also yields derived channels for the forearm
 * twist bones the clip does not turn itself. A clip that binds no channel fails.
 */
#include "glb/clip_merge.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "glb/glb_append.h"

namespace velmora::glb {

using nlohmann::json;

namespace {

constexpr std::string_view kWeaponSkeletonPrefix = "animation/skeletons/weapons/";
// 2π as a float, the period used to unwrap twist angles.
constexpr float kTwoPi = 6.2831855f;

struct TwistPair {
  const char* suffix;
  float weight;
};
// TWIST follows half of the hand's turn, and TWIST1 follows all of it.
constexpr TwistPair kTwistPairs[] = {{"TWIST", 0.5f}, {"TWIST1", 1.0f}};

// Only a boolean true marks a node as bind-only.
bool is_bind_only(const GlbDocument& document, std::uint64_t node) {
  const json& mark = member(member(element(member(document.json(), "nodes"), node), "extras"), "velmoraGloveBindOnly");
  return mark.is_boolean() && mark.get<bool>();
}

bool is_text(const json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Node indices of the clip's weapon skeletons: the subtrees of roots named after a weapon skeleton.
Result<std::set<std::uint64_t>> weapon_node_set(const GlbDocument& clip) {
  // Only scene roots are tested against the prefix, and a matching root brings in its whole
  // subtree.
  auto roots = scene_root_nodes(clip);
  if (!roots) return fail(roots.error());
  NodeNameTable scratch;
  for (const json& entry : **roots) {
    auto root = json_index(entry);
    if (!root) return fail(root.error());
    auto name = node_name(clip, *root);
    if (!name) return fail(name.error());
    if (!name->starts_with(kWeaponSkeletonPrefix)) continue;
    if (auto indexed = index_node_names(clip, *root, 0, scratch); !indexed) return fail(indexed.error());
  }
  std::set<std::uint64_t> nodes;
  // Only the indices are kept; the names stay in scratch.
  for (const auto& [name, index] : scratch) nodes.insert(index);
  return nodes;
}

// Names of the clip nodes that the clip's own channels turn: their twist motion stands.
std::set<std::string, std::less<>> rotated_node_names(const GlbDocument& clip, const json& channels) {
  std::set<std::string, std::less<>> names;
  for (const json& channel : channels) {
    const json& target = member(channel, "target");
    if (!is_text(member(target, "path"), "rotation")) continue;
    // A channel whose node is not an index or has no name is skipped rather than failed.
    auto node = as_index(member(target, "node"));
    if (!node) continue;
    if (auto name = node_name(clip, *node)) names.insert(std::move(*name));
  }
  return names;
}

// A cubic-spline sampler stores in-tangent, value and out-tangent per time; only the values turn.
std::vector<Quaternion> sampled_values(std::vector<Quaternion> keys, const json& sampler) {
  // Other interpolations return the keys as they are; for cubic splines, indices 1, 4, 7… are the
  // values, e.g. 9 keys give 3 values.
  if (!is_text(member(sampler, "interpolation"), "CUBICSPLINE")) return keys;
  std::vector<Quaternion> values;
  values.reserve(keys.size() / 3);
  for (std::size_t i = 1; i < keys.size(); i += 3) values.push_back(keys[i]);
  return values;
}

// Shared by the channel loop and derive_twist_channels: accessors_base is where the clip's
// accessors start in the output, and clip_accessors bounds every index; a channel's "sampler" is a
// position in samplers.
struct MergeState {
  GlbDocument& output;
  const GlbDocument& clip;
  std::uint64_t accessors_base;
  std::uint64_t clip_accessors;
  json channels = json::array();
  json samplers = json::array();
};

Status derive_twist_channels(MergeState& state, const json& channel, const std::string& hand, const json& clip_samplers,
                             const std::set<std::string, std::less<>>& clip_rotated, std::uint64_t clip_node,
                             const NodeNameTable& arms_table) {
  auto sampler_index = json_index(member(channel, "sampler"));
  if (!sampler_index) return fail(sampler_index.error());
  if (*sampler_index >= clip_samplers.size()) return fail(kBadIndex);
  const json& hand_sampler = clip_samplers[static_cast<std::size_t>(*sampler_index)];
  // The rest rotation comes from the clip, since the hand keys are measured against it.
  const Quaternion hand_rest =
      json_quaternion(member(element(member(state.clip.json(), "nodes"), clip_node), "rotation"));
  auto output_accessor = json_index(member(hand_sampler, "output"));
  if (!output_accessor) return fail(output_accessor.error());
  auto read = read_quaternion_accessor(state.clip, *output_accessor);
  if (!read) return fail(read.error());
  const std::vector<Quaternion> hand_keys = sampled_values(std::move(*read), hand_sampler);

  for (const TwistPair& pair : kTwistPairs) {
    // hand[5] is the side letter of "hand_L" or "hand_R", giving e.g. "arm_lower_L_TWIST" and
    // "arm_lower_L_TWIST1".
    const std::string twist = "arm_lower_" + std::string(1, hand[5]) + "_" + pair.suffix;
    const auto found = arms_table.find(twist);
    // A twist bone that the arms lack, or that the clip turns with its own channels, gets no
    // derived channel.
    if (found == arms_table.end() || clip_rotated.contains(twist)) continue;
    const std::uint64_t twist_node = found->second;
    const Quaternion twist_rest =
        json_quaternion(member(element(member(state.output.json(), "nodes"), twist_node), "rotation"));
    const auto keys = twist_rotation_keys(hand_keys, hand_rest, twist_rest, pair.weight);
    const std::uint64_t accessor = append_quaternion_accessor(state.output, keys);
    // The sampler index is read before the push below, so it names the sampler added for this
    // channel.
    state.channels.push_back(
        json{{"sampler", state.samplers.size()}, {"target", {{"node", twist_node}, {"path", "rotation"}}}});
    auto input = json_index(member(hand_sampler, "input"));
    if (!input) return fail(input.error());
    if (*input >= state.clip_accessors) return fail(kBadIndex);
    // Reuses the hand's time accessor, shifted; LINEAR fits because one value per time remains
    // after sampled_values.
    state.samplers.push_back(
        json{{"input", state.accessors_base + *input}, {"interpolation", "LINEAR"}, {"output", accessor}});
  }
  return {};
}

}  // namespace

std::vector<Quaternion> twist_rotation_keys(const std::vector<Quaternion>& hand_keys, const Quaternion& hand_rest,
                                            const Quaternion& twist_rest, float weight) {
  const auto [hx, hy, hz, hw] = hand_rest;
  const auto [tx, ty, tz, tw] = twist_rest;
  std::vector<Quaternion> keys;
  keys.reserve(hand_keys.size());
  float previous = 0.0f;
  for (const auto& [kx, ky, kz, kw] : hand_keys) {
    // The key relative to the rest pose, k × conjugate(h); only x and w are needed.
    const float dx = hw * kx - hx * kw - hz * ky + hy * kz;
    const float dw = hx * kx + hy * ky + hz * kz + hw * kw;
    // Twice the atan2 of x over w is the turn about X, in (−2π, 2π].
    float angle = 2.0f * std::atan2(dx, dw);
    // The representative nearest the previous key's angle, so a turn past ±π keeps growing.
    angle = angle + std::round((previous - angle) / kTwoPi) * kTwoPi;
    previous = angle;
    // The weight scales the unwrapped angle, and the quaternion takes half of the result.
    const float half = angle * weight * 0.5f;
    const float s = std::sin(half);
    const float c = std::cos(half);
    // A rotation of angle × weight about X, multiplied on the left of the twist rest rotation.
    keys.push_back({c * tx + s * tw, c * ty - s * tz, c * tz + s * ty, c * tw - s * tx});
  }
  return keys;
}

Status merge_animation_clip(GlbDocument& output, const GlbDocument& clip, std::string_view clip_name,
                            const NodeNameTable& arms_table, const NodeNameTable& weapon_table) {
  // Only the first animation of the clip is merged.
  auto animations = json_section(clip.json(), "animations");
  if (!animations) return fail(animations.error());
  if ((*animations)->empty()) return fail("Клип не содержит анимации");
  const json& animation = (**animations)[0];
  auto channels = json_section(animation, "channels");
  if (!channels) return fail(channels.error());
  auto samplers = json_section(animation, "samplers");
  if (!samplers) return fail(samplers.error());

  auto bases = append_glb_document(output, clip, AppendScope::key_data);
  if (!bases) return fail(bases.error());
  auto weapon_nodes = weapon_node_set(clip);
  if (!weapon_nodes) return fail(weapon_nodes.error());

  const json& clip_accessors = member(clip.json(), "accessors");
  MergeState state{output, clip, bases->accessors, clip_accessors.is_array() ? clip_accessors.size() : 0};
  for (const json& sampler : **samplers) {
    if (!sampler.is_object()) return fail(kBadItem);
    json copy = sampler;
    for (const char* key : {"input", "output"}) {
      auto index = as_index(member(copy, key));
      // A missing or non-index input or output is copied untouched; an index past the clip's
      // accessors fails.
      if (!index) continue;
      if (*index >= state.clip_accessors) return fail(kBadIndex);
      copy[key] = state.accessors_base + *index;
    }
    state.samplers.push_back(std::move(copy));
  }

  const auto clip_rotated = rotated_node_names(clip, **channels);
  for (const json& channel : **channels) {
    if (!channel.is_object() || !member(channel, "target").is_object()) return fail(kBadItem);
    const json& target = channel["target"];
    auto clip_node = json_index(member(target, "node"));
    if (!clip_node) return fail(clip_node.error());
    auto name = node_name(clip, *clip_node);
    if (!name) return fail(name.error());
    // Weapon-skeleton nodes resolve through weapon_table, so a weapon bone that shares a name with
    // an arm bone still lands on the weapon.
    const NodeNameTable& table = weapon_nodes->contains(*clip_node) ? weapon_table : arms_table;
    const auto found = table.find(*name);
    // A channel whose bone is missing or bind-only is dropped.
    if (found == table.end() || is_bind_only(output, found->second)) continue;
    json copy = channel;
    copy["target"]["node"] = found->second;
    state.channels.push_back(std::move(copy));
    // Twist channels are derived after the hand's own channel has been copied.
    if (is_text(member(target, "path"), "rotation") && (*name == "hand_L" || *name == "hand_R")) {
      if (auto derived = derive_twist_channels(state, channel, *name, **samplers, clip_rotated, *clip_node, arms_table);
          !derived)
        return derived;
    }
  }
  // If no channel bound, the merge fails and no animation is added.
  if (state.channels.empty()) return fail("Клип " + std::string(clip_name) + " не связан со скелетом");
  json merged = json::object();
  merged["channels"] = std::move(state.channels);
  merged["name"] = std::string(clip_name);
  merged["samplers"] = std::move(state.samplers);
  if (auto appended = glb_package_array(output, "animations", std::move(merged)); !appended)
    return fail(appended.error());
  return {};
}

}  // namespace velmora::glb
