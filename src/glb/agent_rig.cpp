/*
 * Builds an agent GLB from a body, optional gloves, an optional weapon and named clips, and also
 * retargets one clip onto an agent already built. `agent_rig_build` appends the body and records
 * its bone names. It binds the glove skin's joints to the body's bones, adding the bones the body
 * lacks, and groups the glove meshes. Finally it attaches the weapon and merges each clip by bone
 * name. `rig_agent_clip` reads a built agent, rebuilds the name tables from the trees under
 * "VelmoraAgent" and "VelmoraWeapon", and writes only skeleton nodes with the merged clip. Bones
 * added for the gloves go into the body table, so later joints and clips resolve to them.
 */
#include "glb/agent_rig.h"

#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "glb/clip_merge.h"
#include "glb/glb_append.h"
#include "glb/glb_file.h"
#include "glb/glb_prune.h"
#include "glb/rig_nodes.h"

namespace velmora::glb {

using nlohmann::json;

namespace {

// Root nodes of the body whose names end with this suffix are the body's own gloves.
constexpr std::string_view kDefaultGlovesSuffix = ".thirdperson_default_gloves";
// The glove mesh in a gloves file is the first mesh node whose name ends with this suffix.
constexpr std::string_view kWorldGlovesSuffix = ".worldmodel";

bool has_mesh(const json& node) { return node.is_object() && node.contains("mesh"); }

bool name_ends_with(const json& node, std::string_view suffix) {
  const json& name = member(node, "name");
  return name.is_string() && name.get_ref<const std::string&>().ends_with(suffix);
}

// Scans every node's children list and returns the first node that lists `child`. A root, or a
// node listed nowhere, gives nothing.
std::optional<std::size_t> parent_of(const json& nodes, std::uint64_t child) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& children = member(nodes[i], "children");
    if (!children.is_array()) continue;
    for (const json& entry : children) {
      if (as_index(entry) == child) return i;
    }
  }
  return std::nullopt;
}

// Copies one glove bone the body lacks and places it under the body bone named like the bone's
// parent in the gloves file. If that parent is itself missing from the body, it is found only when
// it was added earlier in the skin's joint order.
Result<std::uint64_t> add_glove_bone(GlbDocument& output, const GlbDocument& gloves, std::uint64_t joint,
                                     const std::string& name, NodeNameTable& body_table) {
  const json& nodes = member(gloves.json(), "nodes");
  const auto parent = parent_of(nodes, joint);
  if (!parent) return fail("У кости перчатки " + name + " нет родителя");
  auto parent_name = node_name(gloves, *parent);
  if (!parent_name) return fail(parent_name.error());
  const auto attach_to = body_table.find(*parent_name);
  if (attach_to == body_table.end()) return fail("У агента нет кости " + *parent_name + " для перчаток");
  const json& bone = element(nodes, joint);
  if (!bone.is_object()) return fail("Некорректная кость перчатки");
  json copy = bone;
  copy.erase("children");
  // Attachment bones only carry the glove's bind pose; clips never move them.
  if (name == "attachHand_L" || name == "attachHand_R") {
    if (!copy["extras"].is_object()) copy["extras"] = json::object();
    copy["extras"]["velmoraGloveBindOnly"] = true;
  }
  auto added = glb_package_array(output, "nodes", std::move(copy));
  if (!added) return fail(added.error());
  if (auto linked = node_children(output, attach_to->second, *added); !linked) return fail(linked.error());
  // Recording the new bone lets later joints that hang below it, and clips, find it by name.
  body_table.insert_or_assign(name, *added);
  return *added;
}

bool is_default_gloves(std::string_view name) {
  return name.size() > kDefaultGlovesSuffix.size() - 1 && name.ends_with(kDefaultGlovesSuffix);
}

// Chosen gloves replace the body's own: the body then reads as if it had been exported without
// them, as the local build exports it.
Status drop_default_gloves(GlbDocument& body) {
  auto roots = scene_root_nodes(body);
  if (!roots) return fail(roots.error());
  std::vector<std::uint64_t> gloves;
  for (const json& entry : **roots) {
    auto root = item_index(entry, node_count(body));
    if (!root) return fail(root.error());
    auto name = node_name(body, *root);
    if (!name) return fail(name.error());
    if (is_default_gloves(*name)) gloves.push_back(*root);
  }
  // A body without default gloves is left unchanged.
  if (gloves.empty()) return {};
  return drop_node_trees(body, gloves);
}

// `body_table` and `weapon_table` map bone names to node indices in `output`. `agent_children` and
// `default_gloves` hold the output indices of the body's roots, split by the gloves suffix.
struct AgentRig {
  GlbDocument output = new_glb_document();
  NodeNameTable body_table;
  NodeNameTable weapon_table;
  json agent_children = json::array();
  json default_gloves = json::array();
};

// Takes the body's buffer over; its JSON stays readable.
Status add_body(AgentRig& rig, GlbDocument& body) {
  // `bases->nodes` is where the body's first node lands in the output, so body node r becomes
  // `bases->nodes` + r. For example, base 5 and root 2 give node 7.
  auto bases = append_glb_document(rig.output, std::move(body), AppendScope::whole_model);
  if (!bases) return fail(bases.error());
  auto roots = scene_root_nodes(body);
  if (!roots) return fail(roots.error());
  const json& nodes = member(body.json(), "nodes");
  for (const json& entry : **roots) {
    auto root = item_index(entry, node_count(body));
    if (!root) return fail(root.error());
    // Only roots without a mesh are walked as bone trees, so mesh roots add no names.
    if (!has_mesh(element(nodes, *root))) {
      if (auto indexed = index_node_names(body, *root, bases->nodes, rig.body_table); !indexed) return indexed;
    }
    auto name = node_name(body, *root);
    if (!name) return fail(name.error());
    (is_default_gloves(*name) ? rig.default_gloves : rig.agent_children).push_back(bases->nodes + *root);
  }
  auto agent = append_group_node(rig.output, "VelmoraAgent", rig.agent_children, false);
  if (!agent) return fail(agent.error());
  return glb_roots(rig.output, *agent);
}

Status add_weapon(AgentRig& rig, const GlbDocument& weapon) {
  return attach_weapon(rig.output, weapon, rig.weapon_table, rig.body_table, "У агента нет крепления оружия");
}

}  // namespace

Result<std::uint64_t> agent_glove_skin(GlbDocument& output, const GlbDocument& gloves, NodeNameTable& body_table) {
  auto bases = append_glb_document(output, gloves, AppendScope::whole_model);
  if (!bases) return fail(bases.error());
  auto nodes = json_section(gloves.json(), "nodes");
  if (!nodes) return fail(nodes.error());
  std::optional<std::size_t> mesh_node;
  // The loop takes the first mesh node whose name ends with ".worldmodel"; other glove meshes are
  // ignored.
  for (std::size_t i = 0; i < (*nodes)->size(); ++i) {
    const json& node = (**nodes)[i];
    if (has_mesh(node) && name_ends_with(node, kWorldGlovesSuffix)) {
      mesh_node = i;
      break;
    }
  }
  if (!mesh_node) return fail("Отсутствует модель перчаток для агента");
  const json& skins = member(gloves.json(), "skins");
  // If the file has no skins array, the count is 0, so any skin index fails.
  auto skin = item_index(member((**nodes)[*mesh_node], "skin"), skins.is_array() ? skins.size() : 0);
  if (!skin) return fail(skin.error());
  auto joints = json_section(element(skins, *skin), "joints");
  if (!joints) return fail(joints.error());

  json new_joints = json::array();
  for (const json& entry : **joints) {
    auto joint = json_index(entry);
    if (!joint) return fail(joint.error());
    auto name = node_name(gloves, *joint);
    if (!name) return fail(name.error());
    // A joint whose name the body already has is bound to the body's own bone. The gloves then
    // deform with the body's skeleton.
    if (auto found = body_table.find(*name); found != body_table.end()) {
      new_joints.push_back(found->second);
      continue;
    }
    auto added = add_glove_bone(output, gloves, *joint, *name, body_table);
    if (!added) return fail(added.error());
    new_joints.push_back(*added);
  }
  // The skin index is shifted by `bases->skins` to reach the copy appended above, whose joints now
  // hold output node indices.
  json& output_skin = output.json()["skins"][static_cast<std::size_t>(bases->skins + *skin)];
  if (!output_skin.is_object()) return fail("Некорректный скелет перчаток");
  output_skin.erase("skeleton");
  output_skin["joints"] = std::move(new_joints);
  // The mesh node's index in the output is what goes into the "VelmoraGloves" group.
  return bases->nodes + *mesh_node;
}

Status agent_rig_build(const std::filesystem::path& body_path, const std::optional<std::filesystem::path>& gloves_path,
                       const std::optional<std::filesystem::path>& weapon_path, const ClipFiles& clips,
                       const std::filesystem::path& output_path) {
  auto body = load_glb_document(body_path);
  if (!body) return fail(body.error());
  // The default gloves are removed before the body is appended, so they never reach the output.
  if (gloves_path)
    if (auto dropped = drop_default_gloves(*body); !dropped) return dropped;
  AgentRig rig;
  if (auto added = add_body(rig, *body); !added) return added;
  reserve_for_inputs(rig.output, {gloves_path ? &*gloves_path : nullptr, weapon_path ? &*weapon_path : nullptr}, clips);

  // Without chosen gloves, the body's own glove roots are the ones grouped.
  json glove_list = rig.default_gloves;
  if (gloves_path) {
    auto gloves = load_glb_document(*gloves_path);
    if (!gloves) return fail(gloves.error());
    auto mesh = agent_glove_skin(rig.output, *gloves, rig.body_table);
    if (!mesh) return fail(mesh.error());
    glove_list = json::array({*mesh});
  }
  if (!glove_list.empty()) {
    // One parent per node: a glove mesh leaves whatever held it in its own file.
    for (const json& mesh : glove_list) detach_node(rig.output, mesh.get<std::uint64_t>());
    auto group = append_group_node(rig.output, "VelmoraGloves", glove_list, false);
    if (!group) return fail(group.error());
    if (auto rooted = glb_roots(rig.output, *group); !rooted) return rooted;
  }
  if (weapon_path) {
    auto weapon = load_glb_document(*weapon_path);
    if (!weapon) return fail(weapon.error());
    if (auto added = add_weapon(rig, *weapon); !added) return added;
  }
  // Clips are merged last, once the body, glove and weapon bones are all in the tables they
  // resolve against.
  for (const auto& [name, path] : clips) {
    auto clip = load_glb_document(path);
    if (!clip) return fail(clip.error());
    if (auto merged = merge_animation_clip(rig.output, *clip, name, rig.body_table, rig.weapon_table); !merged)
      return merged;
  }
  return write_glb(std::move(rig.output), output_path);
}

// Walks the tree from `node` in pre-order and maps each name to its index, where a later duplicate
// name overwrites the earlier one. A node reached twice, through a cycle or a shared child, fails.
// The "VelmoraWeapon" subtree is skipped because weapon bones go in a table of their own.
Status index_agent_bone_names(const GlbDocument& document, std::uint64_t node, NodeNameTable& table) {
  const json& nodes = member(document.json(), "nodes");
  std::vector<std::uint64_t> pending{node};
  std::unordered_set<std::uint64_t> seen;
  while (!pending.empty()) {
    const std::uint64_t at = pending.back();
    pending.pop_back();
    if (!seen.insert(at).second) return fail("Узел GLB встречается в дереве костей дважды");
    auto name = node_name(document, at);
    if (!name) return fail(name.error());
    if (*name == "VelmoraWeapon") continue;
    table.insert_or_assign(std::move(*name), at);
    const json& children = member(element(nodes, at), "children");
    if (!children.is_array()) continue;
    // Reversed onto the stack, so children are visited in their order (pre-order).
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      auto index = as_index(*child);
      if (!index) return fail("Некорректный индекс GLB");
      pending.push_back(*index);
    }
  }
  return {};
}

// Returns the first node named "VelmoraWeapon", or nothing when `nodes` is not an array.
std::optional<std::size_t> find_weapon_node(const json& nodes) {
  if (!nodes.is_array()) return std::nullopt;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& name = member(nodes[i], "name");
    if (name.is_string() && name.get_ref<const std::string&>() == "VelmoraWeapon") return i;
  }
  return std::nullopt;
}

// Keeps a node's name, transform and children but drops its geometry, skin, camera, morph weights
// and extensions. A value that is not an object is returned as it is.
json skeleton_node_copy(const json& node) {
  json copy = node;
  if (!copy.is_object()) return copy;
  for (const char* key : {"mesh", "skin", "camera", "weights", "extensions"}) copy.erase(key);
  return copy;
}

Status rig_agent_clip(const std::filesystem::path& agent_path, const std::filesystem::path& clip_path,
                      std::string_view name, bool with_weapon, const std::filesystem::path& output_path) {
  json tree;
  {
    auto stream = read_glb_document(agent_path, tree);
    if (!stream) return fail(stream.error());
  }
  const GlbDocument agent(std::move(tree));
  auto clip = load_glb_document(clip_path);
  if (!clip) return fail(clip.error());

  auto nodes = json_section(agent.json(), "nodes");
  if (!nodes) return fail(nodes.error());
  std::optional<std::size_t> agent_node;
  // The first node named "VelmoraAgent" roots the agent's bones.
  for (std::size_t i = 0; i < (*nodes)->size() && !agent_node; ++i) {
    const json& node_name_value = member((**nodes)[i], "name");
    if (node_name_value.is_string() && node_name_value.get_ref<const std::string&>() == "VelmoraAgent") agent_node = i;
  }
  if (!agent_node) return fail("В модели нет скелета агента");
  auto children = json_section((**nodes)[*agent_node], "children");
  if (!children) return fail(children.error());
  NodeNameTable agent_table;
  for (const json& entry : **children) {
    auto child = item_index(entry, (*nodes)->size());
    if (!child) return fail(child.error());
    // Mesh children of the agent group are not bone trees.
    if (has_mesh((**nodes)[static_cast<std::size_t>(*child)])) continue;
    if (auto indexed = index_agent_bone_names(agent, *child, agent_table); !indexed) return indexed;
  }
  NodeNameTable weapon_table;
  if (with_weapon) {
    if (auto weapon = find_weapon_node(**nodes)) {
      // The weapon's names are indexed with base 0, because its indices are already the agent
      // file's own.
      if (auto indexed = index_node_names(agent, *weapon, 0, weapon_table); !indexed) return indexed;
    }
  }

  GlbDocument output = new_glb_document();
  json& out = output.json();
  // Node indices in the copied scenes stay valid because nodes are copied one for one, in the same
  // order.
  out["scenes"] = member(agent.json(), "scenes");
  // The default scene is 0 when the agent's "scene" is absent or not a valid index.
  out["scene"] = as_index(member(agent.json(), "scene")).value_or(0);
  json copies = json::array();
  for (const json& node : **nodes) copies.push_back(skeleton_node_copy(node));
  out["nodes"] = std::move(copies);
  if (auto merged = merge_animation_clip(output, *clip, name, agent_table, weapon_table); !merged) return merged;
  return write_glb(std::move(output), output_path);
}

}  // namespace velmora::glb
