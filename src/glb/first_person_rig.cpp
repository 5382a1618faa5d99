/*
 * Builds a first-person model from arms, gloves, weapon and clip GLBs. The arms come in whole, and
 * their skeleton's names fill arms_table. The gloves' skin joints are rebound to arms bones by
 * name, with missing twist bones copied under their base bone and added to the table. The weapon
 * goes through attach_weapon with weapon_table, and each clip is merged against both tables. Later
 * steps look up names that earlier steps put in the tables, and the output is written only once at
 * the end.
 */
#include "glb/first_person_rig.h"

#include <nlohmann/json.hpp>

#include "glb/clip_merge.h"
#include "glb/glb_append.h"
#include "glb/glb_file.h"
#include "glb/rig_nodes.h"

namespace velmora::glb {

using nlohmann::json;

namespace {

// The output under construction and the name-to-output-node tables that every step shares.
struct Rig {
  GlbDocument output = new_glb_document();
  NodeNameTable arms_table;
  NodeNameTable weapon_table;
};

// Takes the arms' buffer over; their JSON stays readable.
Status add_arms(Rig& rig, GlbDocument& arms) {
  auto bases = append_glb_document(rig.output, std::move(arms), AppendScope::whole_model);
  if (!bases) return fail(bases.error());
  auto roots = scene_root_nodes(arms);
  if (!roots) return fail(roots.error());
  if ((*roots)->empty()) return fail("Отсутствует скелет рук");
  // Only the first scene root is taken as the arms skeleton, and its names are indexed with the
  // output's node base.
  auto root = item_index((**roots)[0], node_count(arms));
  if (!root) return fail(root.error());
  if (auto indexed = index_node_names(arms, *root, bases->nodes, rig.arms_table); !indexed) return indexed;
  return glb_roots(rig.output, bases->nodes + *root);
}

// The output node that a glove joint binds to: the arms bone of its name, or a copy of a glove
// twist bone placed under the arms bone it belongs to.
Result<std::uint64_t> bind_glove_joint(Rig& rig, const GlbDocument& gloves, std::uint64_t joint) {
  auto name = node_name(gloves, joint);
  if (!name) return fail(name.error());
  const json& glove_node = element(member(gloves.json(), "nodes"), joint);
  if (auto found = rig.arms_table.find(*name); found != rig.arms_table.end()) {
    const json& rotation = member(glove_node, "rotation");
    // A twist bone the arms already have takes the glove's rotation as its rest pose.
    if (is_twist_bone(*name) && glove_node.is_object() && glove_node.contains("rotation")) {
      rig.output.json()["nodes"][static_cast<std::size_t>(found->second)]["rotation"] = rotation;
    }
    return found->second;
  }
  // The name before "_TWIST", e.g. "arm_lower_L_TWIST1" gives "arm_lower_L"; a name without
  // "_TWIST" stays whole, is not in the table, and fails.
  const std::string base_name = name->substr(0, name->find("_TWIST"));
  const auto base = rig.arms_table.find(base_name);
  if (base == rig.arms_table.end()) return fail("Не найдена кость перчаток " + *name);
  if (!glove_node.is_object()) return fail("Некорректная кость перчаток");
  json copy = glove_node;
  // The copy has no children, so it is a leaf under the arms bone.
  copy.erase("children");
  auto added = glb_package_array(rig.output, "nodes", std::move(copy));
  if (!added) return fail(added.error());
  if (auto linked = node_children(rig.output, base->second, *added); !linked) return fail(linked.error());
  // Recorded so later joints and clip channels reach the copy.
  rig.arms_table.insert_or_assign(*name, *added);
  return *added;
}

Status add_gloves(Rig& rig, const GlbDocument& gloves) {
  auto bases = append_glb_document(rig.output, gloves, AppendScope::whole_model);
  if (!bases) return fail(bases.error());
  auto nodes = json_section(gloves.json(), "nodes");
  if (!nodes) return fail(nodes.error());
  // A viewmodel mesh node is preferred, then collect_mesh_nodes.
  std::optional<std::uint64_t> mesh_node = find_viewmodel_mesh_node(**nodes);
  if (!mesh_node) mesh_node = collect_mesh_nodes(gloves);
  if (!mesh_node) return fail("Отсутствует модель перчаток от первого лица");
  if (*mesh_node >= (*nodes)->size()) return fail("Некорректный индекс GLB");

  const json& skins = member(gloves.json(), "skins");
  auto skin =
      item_index(member((**nodes)[static_cast<std::size_t>(*mesh_node)], "skin"), skins.is_array() ? skins.size() : 0);
  if (!skin) return fail(skin.error());
  auto joints = json_section(element(skins, *skin), "joints");
  if (!joints) return fail(joints.error());
  json new_joints = json::array();
  for (const json& entry : **joints) {
    auto joint = json_index(entry);
    if (!joint) return fail(joint.error());
    auto bound = bind_glove_joint(rig, gloves, *joint);
    if (!bound) return fail(bound.error());
    new_joints.push_back(*bound);
  }
  // The glove skin sits at bases->skins plus its index; its joints now name output nodes, and its
  // skeleton entry is dropped.
  json& output_skin = rig.output.json()["skins"][static_cast<std::size_t>(bases->skins + *skin)];
  output_skin["joints"] = std::move(new_joints);
  output_skin.erase("skeleton");

  // One parent per node: the mesh leaves whatever held it in the gloves file.
  const std::uint64_t mesh = bases->nodes + *mesh_node;
  detach_node(rig.output, mesh);
  // The mesh goes under a new VelmoraGloves group, and the group becomes a scene root.
  auto group = append_group_node(rig.output, "VelmoraGloves", json::array({mesh}), false);
  if (!group) return fail(group.error());
  return glb_roots(rig.output, *group);
}

Status add_weapon(Rig& rig, const GlbDocument& weapon) {
  return attach_weapon(rig.output, weapon, rig.weapon_table, rig.arms_table, "Отсутствует крепление оружия");
}

}  // namespace

Status rig_first_person_model(const std::filesystem::path& arms_path, const std::filesystem::path& gloves_path,
                              const std::filesystem::path& weapon_path, const ClipFiles& clips,
                              const std::filesystem::path& output_path) {
  auto arms = load_glb_document(arms_path);
  if (!arms) return fail(arms.error());
  auto gloves = load_glb_document(gloves_path);
  if (!gloves) return fail(gloves.error());
  auto weapon = load_glb_document(weapon_path);
  if (!weapon) return fail(weapon.error());

  Rig rig;
  if (auto added = add_arms(rig, *arms); !added) return added;
  reserve_for_inputs(rig.output, {&gloves_path, &weapon_path}, clips);
  if (auto added = add_gloves(rig, *gloves); !added) return added;
  if (auto added = add_weapon(rig, *weapon); !added) return added;
  // Clips merge in the given order; the first failure stops the build, and nothing is written.
  for (const auto& [name, path] : clips) {
    auto clip = load_glb_document(path);
    if (!clip) return fail(clip.error());
    if (auto merged = merge_animation_clip(rig.output, *clip, name, rig.arms_table, rig.weapon_table); !merged)
      return merged;
  }
  return write_glb(std::move(rig.output), output_path);
}

}  // namespace velmora::glb
