/*
 * Merges one glTF document into another in place. The source's binary buffer goes after the
 * destination's, which is first padded to 4 bytes. Each source item is copied to the end of the
 * destination's matching array, with every index it holds rewritten. A source index i becomes the
 * destination's earlier count of that section plus i, and must be below the source's own count.
 * Buffer views are redirected to buffer 0 at the padded start. A Shift built once per append
 * carries these numbers to per-section shifters, which copy_section applies item by item. Material
 * variants are merged by name and extension lists are united.
 */
#include "glb/glb_append.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "glb/node_tree.h"

namespace velmora::glb {

using nlohmann::json;

namespace {

constexpr const char* kNoGeometry = "Меш GLB без геометрии";
constexpr const char* kImageNotEmbedded = "Текстура GLB ещё не встроена";
constexpr const char* kVariants = "KHR_materials_variants";

// A missing or non-array section counts as zero, so its base is 0.
std::uint64_t array_length(const json& tree, std::string_view name) {
  const json& section = member(tree, name);
  return section.is_array() ? section.size() : 0;
}

// Shifts value by base when it holds an index. The index must name an item of the source's own
// section (below limit): shifted, a larger one would point into another input's items.
Status shift_index(json& value, std::uint64_t base, std::uint64_t limit) {
  // Values that as_index does not take as an index are left untouched. Example: with base 3 and
  // limit 2, index 1 becomes 4 and index 2 fails with kBadIndex.
  auto index = as_index(value);
  if (!index) return {};
  if (*index >= limit) return fail(kBadIndex);
  value = base + *index;
  return {};
}

Status shift_member(json& object, std::string_view key, std::uint64_t base, std::uint64_t limit) {
  auto found = object.find(key);
  if (found == object.end()) return {};
  return shift_index(*found, base, limit);
}

// Any member whose key ends in "Texture" is a texture reference whose "index" is shifted. Other
// values are searched recursively, but only through objects, not arrays. Without a limit, the
// bound is UINT64_MAX.
Status shift_texture_indices(json& value, std::uint64_t base, std::optional<std::uint64_t> limit) {
  if (!value.is_object()) return {};
  for (auto& [key, item] : value.items()) {
    if (key.size() >= 7 && std::string_view(key).ends_with("Texture")) {
      if (!item.is_object()) continue;
      auto index = item.find("index");
      if (index == item.end()) continue;
      if (auto shifted = shift_index(*index, base, limit.value_or(UINT64_MAX)); !shifted) return shifted;
    } else if (auto shifted = shift_texture_indices(item, base, limit); !shifted) {
      return shifted;
    }
  }
  return {};
}

// What a copy needs to know about the source and the destination.
struct Shift {
  // The destination's counts, taken before anything is copied.
  SectionBases bases;
  // The source's own counts, used as the upper bound for each shifted index.
  SectionBases source_counts;
  // The byte offset in the merged buffer where the source's data begins.
  std::uint64_t buffer_start = 0;
  // Left empty for key_data appends.
  std::vector<std::uint64_t> variant_map;  // source variant position -> destination position
};

Status shift_buffer_view(json& view, const Shift& shift) {
  if (!view.is_object()) return fail(kBadItem);
  // All data ends up in one buffer, so each view names buffer 0. A view at byteOffset 16, appended
  // at start 1000, moves to 1016; a missing byteOffset counts as 0.
  view["buffer"] = 0u;
  view["byteOffset"] = shift.buffer_start + as_index(member(view, "byteOffset")).value_or(0);
  return {};
}

Status shift_accessor(json& accessor, const Shift& shift) {
  if (!accessor.is_object()) return fail(kBadItem);
  const auto views = shift.source_counts.buffer_views;
  if (auto shifted = shift_member(accessor, "bufferView", shift.bases.buffer_views, views); !shifted) return shifted;
  // A sparse accessor must hold both "indices" and "values" as objects, or the copy fails with
  // kBadItem.
  auto sparse = accessor.find("sparse");
  if (sparse == accessor.end()) return {};
  if (!sparse->is_object()) return fail(kBadItem);
  for (const char* part : {"indices", "values"}) {
    auto found = sparse->find(part);
    if (found == sparse->end() || !found->is_object()) return fail(kBadItem);
    if (auto shifted = shift_member(*found, "bufferView", shift.bases.buffer_views, views); !shifted) return shifted;
  }
  return {};
}

Status shift_image(json& image, const Shift& shift) {
  // A string uri must start with "data:", otherwise the copy fails with kImageNotEmbedded. Images
  // without a uri pass, and only their bufferView is shifted.
  const json& uri = member(image, "uri");
  if (uri.is_string()) {
    const auto& text = uri.get_ref<const std::string&>();
    if (text.size() < 5 || !text.starts_with("data:")) return fail(kImageNotEmbedded);
  }
  if (!image.is_object()) return {};
  return shift_member(image, "bufferView", shift.bases.buffer_views, shift.source_counts.buffer_views);
}

Status shift_texture(json& texture, const Shift& shift) {
  if (!texture.is_object()) return fail(kBadItem);
  const auto& b = shift.bases;
  const auto& n = shift.source_counts;
  if (auto shifted = shift_member(texture, "source", b.images, n.images); !shifted) return shifted;
  if (auto shifted = shift_member(texture, "sampler", b.samplers, n.samplers); !shifted) return shifted;
  auto extensions = texture.find("extensions");
  if (extensions == texture.end() || !extensions->is_object()) return {};
  // Each object-valued texture extension has its "source" shifted as an image index.
  for (auto& [name, extension] : extensions->items()) {
    if (!extension.is_object()) continue;
    if (auto shifted = shift_member(extension, "source", b.images, n.images); !shifted) return shifted;
  }
  return {};
}

Status shift_variant_mappings(json& primitive, const Shift& shift) {
  // operator[] would create the extensions path when it is missing. It is only reached after the
  // check in shift_primitive finds an array of mappings.
  json& mappings = primitive["extensions"][kVariants]["mappings"];
  if (!mappings.is_array()) return {};
  for (json& mapping : mappings) {
    if (!mapping.is_object()) return fail(kBadItem);
    if (auto shifted = shift_member(mapping, "material", shift.bases.materials, shift.source_counts.materials);
        !shifted)
      return shifted;
    auto variants = mapping.find("variants");
    if (variants == mapping.end() || !variants->is_array()) continue;
    for (json& variant : *variants) {
      auto index = as_index(variant);
      if (!index) continue;
      // Variant numbers go through variant_map rather than a base, because names already in the
      // destination keep their position there. A number past the source's variant list fails.
      if (*index >= shift.variant_map.size()) return fail(kBadIndex);
      variant = shift.variant_map[*index];
    }
  }
  return {};
}

Status shift_primitive(json& primitive, const Shift& shift) {
  if (!primitive.is_object()) return fail(kBadItem);
  const auto& b = shift.bases;
  const auto& n = shift.source_counts;
  if (auto shifted = shift_member(primitive, "indices", b.accessors, n.accessors); !shifted) return shifted;
  if (auto shifted = shift_member(primitive, "material", b.materials, n.materials); !shifted) return shifted;
  if (auto attributes = primitive.find("attributes"); attributes != primitive.end() && attributes->is_object()) {
    for (auto& [name, value] : attributes->items()) {
      if (auto shifted = shift_index(value, b.accessors, n.accessors); !shifted) return shifted;
    }
  }
  // Each attribute of each morph target names an accessor.
  if (auto targets = primitive.find("targets"); targets != primitive.end() && targets->is_array()) {
    for (json& target : *targets) {
      if (!target.is_object()) continue;
      for (auto& [name, value] : target.items()) {
        if (auto shifted = shift_index(value, b.accessors, n.accessors); !shifted) return shifted;
      }
    }
  }
  // member() reads without inserting, so a primitive without mappings does not gain an empty
  // extensions object.
  const json& mappings = member(member(member(primitive, "extensions"), kVariants), "mappings");
  if (mappings.is_array()) return shift_variant_mappings(primitive, shift);
  return {};
}

Status shift_mesh(json& mesh, const Shift& shift) {
  if (!mesh.is_object()) return fail(kBadItem);
  auto primitives = mesh.find("primitives");
  // A mesh without a primitives array fails with kNoGeometry.
  if (primitives == mesh.end() || !primitives->is_array()) return fail(kNoGeometry);
  for (json& primitive : *primitives) {
    if (auto shifted = shift_primitive(primitive, shift); !shifted) return shifted;
  }
  return {};
}

Status shift_skin(json& skin, const Shift& shift) {
  if (!skin.is_object()) return fail(kBadItem);
  const auto& b = shift.bases;
  const auto& n = shift.source_counts;
  // "skeleton" and each of the "joints" are node indices, while inverseBindMatrices is an
  // accessor.
  if (auto shifted = shift_member(skin, "skeleton", b.nodes, n.nodes); !shifted) return shifted;
  if (auto shifted = shift_member(skin, "inverseBindMatrices", b.accessors, n.accessors); !shifted) return shifted;
  if (auto joints = skin.find("joints"); joints != skin.end() && joints->is_array()) {
    for (json& joint : *joints) {
      if (auto shifted = shift_index(joint, b.nodes, n.nodes); !shifted) return shifted;
    }
  }
  return {};
}

Status shift_node(json& node, const Shift& shift) {
  if (!node.is_object()) return fail(kBadItem);
  const auto& b = shift.bases;
  const auto& n = shift.source_counts;
  if (auto shifted = shift_member(node, "mesh", b.meshes, n.meshes); !shifted) return shifted;
  if (auto shifted = shift_member(node, "skin", b.skins, n.skins); !shifted) return shifted;
  // Children are node indices, shifted like the node's own position.
  if (auto children = node.find("children"); children != node.end() && children->is_array()) {
    for (json& child : *children) {
      if (auto shifted = shift_index(child, b.nodes, n.nodes); !shifted) return shifted;
    }
  }
  return {};
}

Status shift_material(json& material, const Shift& shift) {
  return shift_texture_indices(material, shift.bases.textures, shift.source_counts.textures);
}

// Samplers hold no indices, so they are copied as they are.
Status shift_nothing(json&, const Shift&) { return {}; }

using ShiftItem = Status (*)(json&, const Shift&);

// A missing section copies nothing. An error stops the copy part way, leaving the earlier copies
// in the destination.
Status copy_section(GlbDocument& destination, const GlbDocument& source, const char* name, ShiftItem shift_item,
                    const Shift& shift) {
  const json& items = member(source.json(), name);
  if (!items.is_array()) return {};
  for (const json& item : items) {
    json copy = item;
    if (auto shifted = shift_item(copy, shift); !shifted) return shifted;
    if (auto appended = glb_package_array(destination, name, std::move(copy)); !appended) return fail(appended.error());
  }
  return {};
}

SectionBases counts_of(const json& tree) {
  // The values are listed in the field order of SectionBases, which the aggregate initialisation
  // depends on.
  return {array_length(tree, "bufferViews"), array_length(tree, "accessors"), array_length(tree, "images"),
          array_length(tree, "samplers"),    array_length(tree, "textures"),  array_length(tree, "materials"),
          array_length(tree, "meshes"),      array_length(tree, "skins"),     array_length(tree, "nodes")};
}

// The destination keeps the position of a variant it already names; new names are appended.
std::vector<std::uint64_t> merge_variant_lists(json& destination, const json& source) {
  // Example: destination variants [A, B] and source [B, C] give map [1, 2], and the list becomes
  // [A, B, C]. A repeated source name maps to its first position, and an unnamed variant is always
  // appended. With no source variants the map is empty, so any variant number in a mapping then
  // fails.
  const json& offered = member(member(member(source, "extensions"), kVariants), "variants");
  if (!offered.is_array() || offered.empty()) return {};
  json& list = destination["extensions"][kVariants]["variants"];
  if (!list.is_array()) list = json::array();
  std::map<std::string, std::uint64_t, std::less<>> positions;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& name = member(list[i], "name");
    if (name.is_string()) positions.emplace(name.get<std::string>(), i);
  }
  std::vector<std::uint64_t> map;
  for (const json& variant : offered) {
    const json& name = member(variant, "name");
    if (name.is_string()) {
      if (auto found = positions.find(name.get_ref<const std::string&>()); found != positions.end()) {
        map.push_back(found->second);
        continue;
      }
      positions.emplace(name.get<std::string>(), list.size());
    }
    map.push_back(list.size());
    list.push_back(variant);
  }
  return map;
}

void merge_extension_list(json& destination, const json& source, const char* name) {
  // Takes the union of the string entries of both documents, sorted and without duplicates.
  // Nothing is written when neither document has any, so no empty list appears.
  std::vector<std::string> names;
  for (const json* tree : {static_cast<const json*>(&destination), &source}) {
    const json& list = member(*tree, name);
    if (!list.is_array()) continue;
    for (const json& entry : list) {
      if (entry.is_string()) names.push_back(entry.get<std::string>());
    }
  }
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  destination[name] = names;
}

}  // namespace

// An unbounded shift for callers outside this file; its status is discarded.
void offset_texture_indices(json& value, std::uint64_t base) { (void)shift_texture_indices(value, base, std::nullopt); }

namespace {

Result<SectionBases> append_items(GlbDocument& destination, const GlbDocument& source, AppendScope scope,
                                  std::uint64_t buffer_start) {
  const bool whole = scope == AppendScope::whole_model;
  Shift shift;
  shift.buffer_start = buffer_start;
  // Every base is fixed before the first copy, so the order in which sections are copied does not
  // change the indices written.
  shift.bases = counts_of(destination.json());
  shift.source_counts = counts_of(source.json());

  if (auto copied = copy_section(destination, source, "bufferViews", shift_buffer_view, shift); !copied)
    return fail(copied.error());
  if (auto copied = copy_section(destination, source, "accessors", shift_accessor, shift); !copied)
    return fail(copied.error());
  // key_data stops after the buffer views and accessors, leaving variants and extension lists
  // untouched.
  if (!whole) return shift.bases;

  shift.variant_map = merge_variant_lists(destination.json(), source.json());
  const std::pair<const char*, ShiftItem> sections[] = {
      {"images", shift_image}, {"samplers", shift_nothing}, {"textures", shift_texture}, {"materials", shift_material},
      {"meshes", shift_mesh},  {"skins", shift_skin},       {"nodes", shift_node}};
  for (const auto& [name, shift_item] : sections) {
    if (auto copied = copy_section(destination, source, name, shift_item, shift); !copied) return fail(copied.error());
  }
  merge_extension_list(destination.json(), source.json(), "extensionsUsed");
  merge_extension_list(destination.json(), source.json(), "extensionsRequired");
  return shift.bases;
}

// Pads the destination's buffer to 4 bytes; the padded length is where the source's buffer goes.
std::uint64_t buffer_start(GlbDocument& destination) {
  // Example: a 10-byte buffer grows to 12 with zeros, and the source's data starts at byte 12.
  destination.bin.resize((destination.bin.size() + 3) / 4 * 4, '\0');
  return destination.bin.size();
}

}  // namespace

Result<SectionBases> append_glb_document(GlbDocument& destination, const GlbDocument& source, AppendScope scope) {
  // The node tree is checked before anything is appended, so a failure here leaves the destination
  // unchanged.
  if (scope == AppendScope::whole_model) {
    if (auto tree = check_node_tree(source); !tree) return fail(tree.error());
  }
  const std::uint64_t start = buffer_start(destination);
  destination.bin.append(source.bin);
  return append_items(destination, source, scope, start);
}

Result<SectionBases> append_glb_document(GlbDocument& destination, GlbDocument&& source, AppendScope scope) {
  if (scope == AppendScope::whole_model) {
    if (auto tree = check_node_tree(source); !tree) return fail(tree.error());
  }
  const std::uint64_t start = buffer_start(destination);
  // When the destination's buffer is empty, the start is 0, and taking the source's buffer over
  // avoids a copy.
  if (destination.bin.empty()) {
    destination.bin = std::move(source.bin);
  } else {
    destination.bin.append(source.bin);
  }
  // The source's buffer is cleared in both branches; append_items reads only the source's JSON.
  source.bin.clear();
  return append_items(destination, source, scope, start);
}

}  // namespace velmora::glb
