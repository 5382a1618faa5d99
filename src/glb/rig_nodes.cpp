/*
 * Node-level steps for putting a rig GLB together from separately exported models. attach_weapon
 * appends a weapon document into the output and records the names of its mesh-less roots. It then
 * wraps every weapon scene root in one rotated group node and makes that group a child of the
 * holder's "wpn" bone. The other functions check indices, count nodes, unlink a node from every
 * parent and pre-size the output buffer.
 */
#include "glb/rig_nodes.h"

#include <nlohmann/json.hpp>

#include "glb/glb_append.h"

namespace velmora::glb {

using nlohmann::json;

Result<std::uint64_t> item_index(const json& value, std::uint64_t count) {
  auto index = as_index(value);
  // A value that as_index rejects and an index past the end, such as 3 when count is 3, fail
  // alike.
  if (!index || *index >= count) return fail("Некорректный индекс GLB");
  return *index;
}

std::uint64_t node_count(const GlbDocument& document) {
  const json& nodes = member(document.json(), "nodes");
  return nodes.is_array() ? nodes.size() : 0;
}

void detach_node(GlbDocument& document, std::uint64_t node) {
  json& tree = document.json();
  auto nodes = tree.find("nodes");
  if (nodes == tree.end() || !nodes->is_array()) return;
  for (json& parent : *nodes) {
    if (!parent.is_object()) continue;
    auto children = parent.find("children");
    if (children == parent.end() || !children->is_array()) continue;
    json kept = json::array();
    for (json& child : *children) {
      // Children that as_index cannot read are kept, since an empty result never equals node.
      if (as_index(child) != node) kept.push_back(std::move(child));
    }
    // A parent left with no children loses its "children" key altogether rather than keeping an
    // empty array.
    if (kept.empty()) {
      parent.erase(children);
    } else {
      *children = std::move(kept);
    }
  }
}

void reserve_for_inputs(GlbDocument& output, std::initializer_list<const std::filesystem::path*> inputs,
                        const std::vector<std::pair<std::string, std::filesystem::path>>& clips) {
  std::uintmax_t total = output.bin.size();
  std::error_code error;
  auto add = [&](const std::filesystem::path& path) {
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Each readable file adds its size plus four bytes; a file whose size cannot be read adds
    // nothing, so the reserve is an estimate.
    if (!error) total += size + 4;
  };
  for (const auto* input : inputs) {
    if (input != nullptr) add(*input);
  }
  for (const auto& [name, path] : clips) add(path);
  output.bin.reserve(static_cast<std::size_t>(total));
}

Result<std::uint64_t> append_group_node(GlbDocument& document, const char* name, const json& children,
                                        bool weapon_rotation) {
  json node = json::object();
  node["children"] = children;
  node["name"] = name;
  if (weapon_rotation) node["rotation"] = json::array({0.5, 0.5, 0.5, 0.5});
  return glb_package_array(document, "nodes", std::move(node));
}

Status attach_weapon(GlbDocument& output, const GlbDocument& weapon, NodeNameTable& weapon_table,
                     const NodeNameTable& holder_table, const char* missing_attachment) {
  auto bases = append_glb_document(output, weapon, AppendScope::whole_model);
  if (!bases) return fail(bases.error());
  auto roots = scene_root_nodes(weapon);
  if (!roots) return fail(roots.error());
  const json& nodes = member(weapon.json(), "nodes");
  json children = json::array();
  // Root indices are checked against the weapon's own node count, then shifted by bases->nodes to
  // point at the copies in the output.
  for (const json& entry : **roots) {
    auto root = item_index(entry, node_count(weapon));
    if (!root) return fail(root.error());
    const json& node = element(nodes, *root);
    // Roots without a mesh are the skeleton the clips animate.
    if (!(node.is_object() && node.contains("mesh"))) {
      // The offset bases->nodes is passed so the table names output nodes, not the weapon
      // document's own.
      if (auto indexed = index_node_names(weapon, *root, bases->nodes, weapon_table); !indexed)
        return fail(indexed.error());
    }
    children.push_back(bases->nodes + *root);
  }
  auto group = append_group_node(output, "VelmoraWeapon", children, true);
  if (!group) return fail(group.error());
  // The group is appended before the bone is looked up, so a missing "wpn" fails with the weapon
  // already in the output.
  const auto attachment = holder_table.find("wpn");
  if (attachment == holder_table.end()) return fail(missing_attachment);
  return node_children(output, attachment->second, *group);
}

}  // namespace velmora::glb
