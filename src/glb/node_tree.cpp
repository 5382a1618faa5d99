#include "glb/node_tree.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace velmora::glb {

using nlohmann::json;

Status check_node_tree(const GlbDocument& document) {
  const json& nodes = member(document.json(), "nodes");
  if (!nodes.is_array()) return {};
  constexpr std::uint64_t none = UINT64_MAX;
  std::vector<std::uint64_t> parent(nodes.size(), none);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& children = member(nodes[i], "children");
    if (!children.is_array()) continue;
    for (const json& entry : children) {
      auto child = as_index(entry);
      if (!child || *child >= nodes.size()) return fail("Некорректный индекс GLB");
      if (parent[*child] != none || *child == i) return fail("Узел GLB встречается в дереве костей дважды");
      parent[*child] = i;
    }
  }
  // With one parent each, a cycle is a parent chain that returns to a node of the same walk.
  std::vector<std::uint8_t> state(nodes.size(), 0);  // 0 unseen, 1 on the current walk, 2 reaches a root
  std::vector<std::uint64_t> walk;
  for (std::size_t start = 0; start < nodes.size(); ++start) {
    walk.clear();
    std::uint64_t at = start;
    while (at != none && state[at] == 0) {
      state[at] = 1;
      walk.push_back(at);
      at = parent[at];
    }
    if (at != none && state[at] == 1) return fail("Узел GLB встречается в дереве костей дважды");
    for (std::uint64_t node : walk) state[node] = 2;
  }
  return {};
}

}  // namespace velmora::glb
