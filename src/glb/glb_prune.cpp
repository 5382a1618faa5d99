/*
 * Removes chosen node subtrees from a glTF document, together with whatever only they used, in
 * three passes over one reference table. item_references names every member that holds an index,
 * and each pass walks it with its own Visit callback. The first pass marks the roots, their
 * children and what they use. The second marks as kept whatever undropped items, scenes and
 * animations reach, and the third renumbers references onto the compacted sections. Only children
 * and scene node lists count as hierarchy edges, so marking never spreads to a node through a
 * joint, skeleton or animation target.
 */
#include "glb/glb_prune.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace velmora::glb {

using nlohmann::json;

namespace {

// The order must match section_names, which is indexed by these values; kind_count sizes every
// per-section array.
enum Kind : std::size_t {
  nodes,
  meshes,
  skins,
  cameras,
  accessors,
  buffer_views,
  materials,
  textures,
  images,
  samplers,
  kind_count
};

constexpr std::array<std::string_view, kind_count> section_names = {
    "nodes", "meshes", "skins", "cameras", "accessors", "bufferViews", "materials", "textures", "images", "samplers"};

// One reference: the section it names and the value holding the index. `tree` marks the edges of
// the node hierarchy (children, scene roots), which are cut instead of followed into dropped nodes.
using Visit = std::function<void(Kind target, json& slot, bool tree)>;

// Visits object[key] only when it is present and as_index accepts it; a missing member, a
// non-index value or a non-object holder yields nothing. A single member like this is never a
// hierarchy edge.
void index_member(json& object, std::string_view key, Kind target, const Visit& visit) {
  if (!object.is_object()) return;
  const auto found = object.find(key);
  if (found != object.end() && as_index(*found)) visit(target, *found, false);
}

// Visits each array entry that reads as an index and passes on the caller's tree flag; entries
// that do not read are skipped, and a missing or non-array member yields nothing.
void index_array(json& object, std::string_view key, Kind target, bool tree, const Visit& visit) {
  if (!object.is_object()) return;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return;
  for (json& entry : *found)
    if (as_index(entry)) visit(target, entry, tree);
}

// Every member value of an object map, as in a primitive's attributes or a morph target, where
// each value is an accessor index.
void index_values(json& object, Kind target, const Visit& visit) {
  if (!object.is_object()) return;
  for (json& value : object)
    if (as_index(value)) visit(target, value, false);
}

// The member at the end of a path of object keys, or null where the path ends early.
json* member_path(json& value, std::initializer_list<std::string_view> keys) {
  json* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

// Every member named "…Texture" of a material, at any depth.
void texture_references(json& value, const Visit& visit) {
  // The recursion only enters objects, so arrays are not searched, and a "…Texture" member yields
  // its own "index" without being searched further.
  if (!value.is_object()) return;
  for (auto& [key, item] : value.items()) {
    if (std::string_view(key).ends_with("Texture") && item.is_object())
      index_member(item, "index", textures, visit);
    else
      texture_references(item, visit);
  }
}

// Lists the index-bearing members of one item of the given kind. All three passes of
// drop_node_trees use it, so the members renumbered are exactly the ones followed while marking.
// Cameras and samplers reference nothing and fall to the default.
void item_references(Kind kind, json& item, const Visit& visit) {
  switch (kind) {
    case nodes:
      index_array(item, "children", nodes, true, visit);
      index_member(item, "mesh", meshes, visit);
      index_member(item, "skin", skins, visit);
      index_member(item, "camera", cameras, visit);
      break;
    case meshes: {
      // A mesh without a primitives array contributes no references.
      if (!item.is_object() || !item.contains("primitives") || !item["primitives"].is_array()) break;
      for (json& primitive : item["primitives"]) {
        if (!primitive.is_object()) continue;
        if (primitive.contains("attributes")) index_values(primitive["attributes"], accessors, visit);
        index_member(primitive, "indices", accessors, visit);
        index_member(primitive, "material", materials, visit);
        if (primitive.contains("targets") && primitive["targets"].is_array())
          for (json& target : primitive["targets"]) index_values(target, accessors, visit);
        // Materials named only by a variant mapping still count as used, so the variants still
        // resolve after pruning.
        if (json* mappings = member_path(primitive, {"extensions", "KHR_materials_variants", "mappings"});
            mappings != nullptr && mappings->is_array())
          for (json& mapping : *mappings) index_member(mapping, "material", materials, visit);
      }
      break;
    }
    case skins:
      index_array(item, "joints", nodes, false, visit);
      index_member(item, "skeleton", nodes, visit);
      index_member(item, "inverseBindMatrices", accessors, visit);
      break;
    case accessors:
      index_member(item, "bufferView", buffer_views, visit);
      if (item.is_object() && item.contains("sparse") && item["sparse"].is_object()) {
        json& sparse = item["sparse"];
        if (sparse.contains("indices")) index_member(sparse["indices"], "bufferView", buffer_views, visit);
        if (sparse.contains("values")) index_member(sparse["values"], "bufferView", buffer_views, visit);
      }
      break;
    case materials:
      texture_references(item, visit);
      break;
    case textures:
      index_member(item, "source", images, visit);
      index_member(item, "sampler", samplers, visit);
      // The "source" of every texture extension object is treated as an image index as well.
      if (item.is_object() && item.contains("extensions") && item["extensions"].is_object())
        for (json& extension : item["extensions"]) index_member(extension, "source", images, visit);
      break;
    case images:
      index_member(item, "bufferView", buffer_views, visit);
      break;
    default:
      break;
  }
}

// Scenes and animations are never dropped; they reach nodes and accessors.
void top_level_references(json& tree, const Visit& visit) {
  // Scene roots are hierarchy edges, so a scene that lists a dropped root does not keep it;
  // animation targets are not hierarchy edges, so an animated node stays.
  if (tree.contains("scenes") && tree["scenes"].is_array())
    for (json& scene : tree["scenes"]) index_array(scene, "nodes", nodes, true, visit);
  if (!tree.contains("animations") || !tree["animations"].is_array()) return;
  for (json& animation : tree["animations"]) {
    if (!animation.is_object()) continue;
    if (animation.contains("channels") && animation["channels"].is_array())
      for (json& channel : animation["channels"])
        if (channel.is_object() && channel.contains("target")) index_member(channel["target"], "node", nodes, visit);
    if (animation.contains("samplers") && animation["samplers"].is_array())
      for (json& sampler : animation["samplers"]) {
        index_member(sampler, "input", accessors, visit);
        index_member(sampler, "output", accessors, visit);
      }
  }
}

using Flags = std::array<std::vector<char>, kind_count>;

// Used only for sections known to exist as arrays, because operator[] would insert a null member
// for a missing key.
json& section(json& tree, Kind kind) { return tree[std::string(section_names[kind])]; }

// Keeps the bytes of the kept buffer views, each at its old position modulo 4 (accessor data
// stays aligned), and moves the views onto them.
void compact_buffer(GlbDocument& document, const std::vector<char>& dropped_views) {
  json& views = section(document.json(), buffer_views);
  struct Range {
    std::uint64_t start, end;
  };
  // Only views in buffer 0 are moved, and a missing "buffer" counts as 0; views in other buffers
  // and views reaching past the binary chunk are left as they are.
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (dropped_views[i] || as_index(member(views[i], "buffer")).value_or(0) != 0) continue;
    const std::uint64_t start = as_index(member(views[i], "byteOffset")).value_or(0);
    const std::uint64_t length = as_index(member(views[i], "byteLength")).value_or(0);
    if (start + length > document.bin.size()) continue;
    ranges.push_back({start, start + length});
  }
  // Sorting and merging copies bytes shared by overlapping or touching views only once, and views
  // inside one block keep their distance from each other.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> merged;
  for (const Range& range : ranges) {
    if (!merged.empty() && range.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, range.end);
    else
      merged.push_back(range);
  }
  std::string bin;
  std::vector<std::uint64_t> moved_by;
  for (const Range& range : merged) {
    // Each block lands at the lowest position, not before the current end, that keeps its start
    // modulo 4. Example: a block at 10 with 3 bytes already written gets (10 - 3) % 4 = 3 bytes of
    // padding, lands at 6 and is moved by 4. Because the blocks are disjoint and sorted, the
    // written size never passes the next start.
    const std::uint64_t padding = (range.start - bin.size()) % 4;
    bin.append(padding, '\0');
    moved_by.push_back(range.start - bin.size());
    bin.append(document.bin, range.start, range.end - range.start);
  }
  // The chunk ends on a four-byte boundary, padded with zeros.
  bin.resize((bin.size() + 3) / 4 * 4, '\0');
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (dropped_views[i] || as_index(member(views[i], "buffer")).value_or(0) != 0) continue;
    const std::uint64_t start = as_index(member(views[i], "byteOffset")).value_or(0);
    // This finds the first block starting after the view, so the block before it holds the view. A
    // view that starts before every block keeps its offset.
    const auto in = std::upper_bound(merged.begin(), merged.end(), start,
                                     [](std::uint64_t at, const Range& range) { return at < range.start; });
    if (in == merged.begin()) continue;
    const std::uint64_t shift = moved_by[static_cast<std::size_t>(in - merged.begin() - 1)];
    // Unmoved views keep their "byteOffset" as written, or absent.
    if (shift != 0) views[i]["byteOffset"] = start - shift;
  }
  document.bin = std::move(bin);
  // Buffer 0's declared length follows the new chunk size.
  json* buffers = member_path(document.json(), {"buffers"});
  if (buffers != nullptr && buffers->is_array() && !buffers->empty() && (*buffers)[0].is_object())
    (*buffers)[0]["byteLength"] = document.bin.size();
}

}  // namespace

Status drop_node_trees(GlbDocument& document, const std::vector<std::uint64_t>& roots) {
  json& tree = document.json();
  // The JSON root must be an object.
  if (!tree.is_object()) return fail("Некорректный GLB");
  // A section that is absent or not an array counts as empty, so every index into it fails the
  // range checks below and is ignored.
  std::array<std::uint64_t, kind_count> counts{};
  Flags dropped;
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    const json& items = member(tree, section_names[kind]);
    counts[kind] = items.is_array() ? items.size() : 0;
    dropped[kind].assign(counts[kind], 0);
  }
  // Valid only for index < counts[kind], which every caller checks first.
  const auto item = [&](Kind kind, std::uint64_t index) -> json& {
    return section(tree, kind)[static_cast<std::size_t>(index)];
  };

  // The trees, then everything they use apart from other nodes.
  std::vector<std::pair<Kind, std::uint64_t>> pending;
  // A root out of range fails before anything is marked or changed; a repeated root is harmless.
  for (std::uint64_t root : roots) {
    if (root >= counts[nodes]) return fail("Некорректный индекс GLB");
    pending.emplace_back(nodes, root);
  }
  // Walks depth-first with an explicit stack; the flag set on pop stops repeats, so a cycle cannot
  // loop.
  while (!pending.empty()) {
    const auto [kind, index] = pending.back();
    pending.pop_back();
    if (dropped[kind][index]) continue;
    dropped[kind][index] = 1;
    item_references(kind, item(kind, index), [&](Kind target, json& slot, bool tree_edge) {
      const std::uint64_t to = *as_index(slot);
      // Out-of-range references are skipped. Nodes are followed only through children, so a
      // dropped skin does not drag its joints along.
      if (to >= counts[target] || dropped[target][to] || (target == nodes && !tree_edge)) return;
      pending.emplace_back(target, to);
    });
  }

  // Whatever the rest of the document reaches stays, except through the cut hierarchy edges.
  Flags kept;
  for (std::size_t kind = 0; kind < kind_count; ++kind) kept[kind].assign(counts[kind], 0);
  // Marks each item on first reach. A hierarchy edge into a dropped node is not followed, so a
  // subtree reached only from its parent or a scene stays dropped. A joint or animation target
  // keeps the node it names, but not that node's dropped children.
  const Visit keep = [&](Kind target, json& slot, bool tree_edge) {
    const std::uint64_t to = *as_index(slot);
    if (to >= counts[target] || kept[target][to] || (tree_edge && dropped[target][to])) return;
    kept[target][to] = 1;
    pending.emplace_back(target, to);
  };
  // Every item outside the trees is kept and queued, so what it uses is kept too.
  for (std::size_t kind = 0; kind < kind_count; ++kind)
    for (std::uint64_t index = 0; index < counts[kind]; ++index)
      if (!dropped[kind][index]) {
        kept[kind][index] = 1;
        pending.emplace_back(static_cast<Kind>(kind), index);
      }
  top_level_references(tree, keep);
  // The stack is empty after the first pass and is reused here.
  while (!pending.empty()) {
    const auto [kind, index] = pending.back();
    pending.pop_back();
    item_references(kind, item(kind, index), keep);
  }

  // New positions, references moved onto them, cut edges removed.
  std::array<std::vector<std::uint64_t>, kind_count> position;
  bool any = false;
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    std::uint64_t next = 0;
    position[kind].assign(counts[kind], 0);
    for (std::uint64_t index = 0; index < counts[kind]; ++index) {
      // Only items that were marked in the first pass and never reached in the second go.
      // Positions count the survivors in order: if nodes 1 and 3 of five are dropped, nodes 0, 2
      // and 4 become 0, 1 and 2.
      dropped[kind][index] = dropped[kind][index] && !kept[kind][index];
      any = any || dropped[kind][index];
      if (!dropped[kind][index]) position[kind][index] = next++;
    }
  }
  // With nothing to drop, the document is left as it was, buffer included.
  if (!any) return {};
  const Visit renumber = [&](Kind target, json& slot, bool) {
    const std::uint64_t to = *as_index(slot);
    if (to >= counts[target]) return;
    // Kept items reach dropped ones only through hierarchy edges, so the nulls written here land
    // only in children and scene node lists, which are cleaned next. Dropped items are not
    // renumbered because they are discarded.
    slot = dropped[target][to] ? json() : json(position[target][to]);
  };
  for (std::size_t kind = 0; kind < kind_count; ++kind)
    for (std::uint64_t index = 0; index < counts[kind]; ++index)
      if (!dropped[kind][index])
        item_references(static_cast<Kind>(kind), item(static_cast<Kind>(kind), index), renumber);
  top_level_references(tree, renumber);
  // An emptied children list is removed, while an emptied scene keeps its empty "nodes" array.
  const auto without_nulls = [](json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return;
    json& list = object[key];
    list.erase(std::remove(list.begin(), list.end(), json()), list.end());
    if (list.empty() && std::string_view(key) == "children") object.erase(key);
  };
  for (std::uint64_t index = 0; index < counts[nodes]; ++index)
    if (!dropped[nodes][index]) without_nulls(item(nodes, index), "children");
  if (tree.contains("scenes") && tree["scenes"].is_array())
    for (json& scene : tree["scenes"]) without_nulls(scene, "nodes");

  // Runs while the views still sit at the old positions that dropped_views is indexed by.
  if (std::find(dropped[buffer_views].begin(), dropped[buffer_views].end(), 1) != dropped[buffer_views].end())
    compact_buffer(document, dropped[buffer_views]);
  for (std::size_t kind = 0; kind < kind_count; ++kind) {
    // Skipping empty sections keeps section() from adding members the document never had.
    if (counts[kind] == 0) continue;
    json kept_items = json::array();
    json& items = section(tree, static_cast<Kind>(kind));
    for (std::uint64_t index = 0; index < counts[kind]; ++index)
      if (!dropped[kind][index]) kept_items.push_back(std::move(items[static_cast<std::size_t>(index)]));
    items = std::move(kept_items);
  }
  return {};
}

}  // namespace velmora::glb
