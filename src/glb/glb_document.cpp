/*
 * Holds a glTF JSON tree with its one binary buffer, and offers reads that never throw plus edits
 * that append. Reads go through member and element, which hand back a shared static null instead
 * of throwing. A chain such as member(element(member(tree, "nodes"), i), "name") therefore turns
 * into null at the first missing step, and the caller checks the type once at the end. Edits push
 * onto top-level arrays and report the new entry's index as the array's size minus one. Rotation
 * keys move between the BIN chunk and JSON accessors as little-endian 32-bit floats, 16 bytes per
 * key.
 */
#include "glb/glb_document.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace velmora::glb {

using nlohmann::json;

namespace {

// A prefix only; callers append the section's name to it.
constexpr const char* kMissingSection = "В GLB отсутствует раздел ";
constexpr const char* kNoBoneName = "У кости нет имени";
constexpr const char* kBadRotation = "Некорректный поворот кости";
constexpr const char* kIncompleteGlb = "Неполный GLB";
constexpr const char* kRepeatedNode = "Узел GLB встречается в дереве костей дважды";

// A function-local static, so every failed read can return a reference that outlives the call; it
// is const, so callers cannot write through it.
const json& null_value() {
  static const json null;
  return null;
}

// The ten top-level arrays that new_glb_document creates empty, so that later appends through
// glb_package_array find them present.
constexpr const char* kSectionOrder[] = {"bufferViews", "accessors", "images", "samplers", "textures",
                                         "materials",   "meshes",    "skins",  "nodes",    "animations"};

// Bytes are combined lowest first whatever the host's byte order, and the unsigned char casts stop
// bytes of 0x80 and above from sign-extending; for example bytes 00 00 80 3F give bits 0x3F800000,
// which memcpy turns into 1.0f.
float read_f32_le(const char* p) {
  std::uint32_t bits = static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The inverse of read_f32_le: 1.0f is emitted as 00 00 80 3F.
void append_f32_le(std::string& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// An array member of an object, made an empty array when absent or null.
json* array_member(json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // operator[] inserts a null member when the key is absent, and that null becomes an empty array;
  // a member that is present but is neither null nor an array yields nullptr and is left
  // unchanged.
  json& slot = object[std::string(key)];
  if (slot.is_null()) slot = json::array();
  return slot.is_array() ? &slot : nullptr;
}

}  // namespace

// Starts as an empty object, so json() always has a tree to dereference.
GlbDocument::GlbDocument() : json_(std::make_unique<nlohmann::json>(json::object())) {}
GlbDocument::GlbDocument(nlohmann::json tree, std::string bin_bytes)
    : bin(std::move(bin_bytes)), json_(std::make_unique<nlohmann::json>(std::move(tree))) {}
// A moved-from document holds a null json_ pointer, so json() must not be called on it.
GlbDocument::GlbDocument(GlbDocument&&) noexcept = default;
GlbDocument& GlbDocument::operator=(GlbDocument&&) noexcept = default;
GlbDocument::~GlbDocument() = default;

const json& member(const json& value, std::string_view key) {
  if (!value.is_object()) return null_value();
  auto it = value.find(key);
  return it == value.end() ? null_value() : *it;
}

// An out-of-range position reads as null instead of indexing past the end.
const json& element(const json& value, std::uint64_t position) {
  if (!value.is_array() || position >= value.size()) return null_value();
  return value[static_cast<std::size_t>(position)];
}

// A float such as 1.0 fails both tests, and a signed integer counts only when it is non-negative;
// the second branch covers integers held as signed, such as ones assigned from an int.
std::optional<std::uint64_t> as_index(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

GlbDocument new_glb_document() {
  json tree = json::object();
  tree["asset"] = {{"generator", "Velmora"}, {"version", "2.0"}};
  // Points at the single scene whose "nodes" array glb_roots fills.
  tree["scene"] = 0u;
  tree["scenes"] = json::array({json{{"nodes", json::array()}}});
  for (const char* section : kSectionOrder) tree[section] = json::array();
  return GlbDocument(std::move(tree));
}

// Fails rather than creating a missing section, so an unknown section name is an error; after
// three items have been pushed, the third one's index is 2.
Result<std::uint64_t> glb_package_array(GlbDocument& document, std::string_view section, json item) {
  auto& tree = document.json();
  if (!tree.is_object()) return fail("GLB package array");
  auto it = tree.find(section);
  if (it == tree.end() || !it->is_array()) return fail("GLB package array");
  it->push_back(std::move(item));
  return it->size() - 1;
}

Status glb_roots(GlbDocument& document, std::uint64_t node) {
  auto& tree = document.json();
  if (!tree.is_object()) return fail("GLB roots");
  auto scenes = tree.find("scenes");
  if (scenes == tree.end() || !scenes->is_array() || scenes->empty()) return fail("GLB roots");
  // Only scene 0 is edited; its "nodes" array is created on the first root, and a scene 0 that is
  // not an object fails.
  json* nodes = array_member((*scenes)[0], "nodes");
  if (nodes == nullptr) return fail("GLB roots");
  nodes->push_back(node);
  return {};
}

Status node_children(GlbDocument& document, std::uint64_t parent, std::uint64_t child) {
  auto& tree = document.json();
  if (!tree.is_object()) return fail("GLB children");
  auto nodes = tree.find("nodes");
  if (nodes == tree.end() || !nodes->is_array() || parent >= nodes->size()) return fail("GLB children");
  // The parent must already exist. Its "children" array is created on the first child, and the
  // child index is stored as given.
  json* children = array_member((*nodes)[static_cast<std::size_t>(parent)], "children");
  if (children == nullptr) return fail("GLB children");
  children->push_back(child);
  return {};
}

Result<const json*> scene_root_nodes(const GlbDocument& document) {
  const json& tree = document.json();
  // A missing or non-index "scene" falls back to 0; a scene past the end reads as null, which then
  // fails as missing nodes.
  std::uint64_t scene = as_index(member(tree, "scene")).value_or(0);
  const json& nodes = member(element(member(tree, "scenes"), scene), "nodes");
  if (!nodes.is_array()) return fail(std::string(kMissingSection) + "nodes");
  return &nodes;
}

// The pointer refers into value, so it is valid only while value is unchanged.
Result<const json*> json_section(const json& value, std::string_view name) {
  const json& section = member(value, name);
  if (!section.is_array()) return fail(std::string(kMissingSection) + std::string(name));
  return &section;
}

Result<std::uint64_t> json_index(const json& value) {
  if (auto index = as_index(value)) return *index;
  return fail(kBadIndex);
}

Quaternion json_quaternion(const json& value) {
  // The identity rotation is the default. Missing or non-number components keep their identity
  // values, so [0.5] gives (0.5, 0, 0, 1).
  Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
  if (!value.is_array()) return q;
  for (std::size_t i = 0; i < 4 && i < value.size(); ++i) {
    if (value[i].is_number()) q[i] = static_cast<float>(value[i].get<double>());
  }
  return q;
}

Result<std::string> node_name(const GlbDocument& document, std::uint64_t node) {
  // A node past the end and a node without a string name both fail with kNoBoneName.
  const json& name = member(element(member(document.json(), "nodes"), node), "name");
  if (!name.is_string()) return fail(kNoBoneName);
  return name.get<std::string>();
}

Status index_node_names(const GlbDocument& document, std::uint64_t node, std::uint64_t offset, NodeNameTable& table) {
  const json& nodes = member(document.json(), "nodes");
  // Depth first with an explicit stack: a deep chain of nodes cannot exhaust the thread's stack.
  struct Frame {
    // A children array inside the tree and the next entry to visit; the tree is not changed during
    // the walk, so the pointer stays valid.
    const json* children;
    std::size_t next;
  };
  std::vector<Frame> stack;
  std::unordered_set<std::uint64_t> seen;
  // Records one node and pushes its children. The seen set refuses a second visit to any index,
  // including the start node reached again through a cycle.
  auto visit = [&](std::uint64_t index) -> Status {
    if (!seen.insert(index).second) return fail(kRepeatedNode);
    auto name = node_name(document, index);
    if (!name) return fail(name.error());
    // A repeated name keeps the index stored last; node 3 with offset 10 is stored as 13.
    table.insert_or_assign(std::move(*name), index + offset);
    const json& children = member(element(nodes, index), "children");
    if (children.is_array()) stack.push_back({&children, 0});
    return {};
  };
  // The start node is recorded first, which makes the walk pre-order.
  if (auto visited = visit(node); !visited) return visited;
  while (!stack.empty()) {
    // top is not used after visit, because visit may push onto the stack and reallocate it.
    Frame& top = stack.back();
    if (top.next >= top.children->size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before descending, so when this frame is back on top it resumes at the
    // following sibling.
    const json& entry = (*top.children)[top.next++];
    auto child = as_index(entry);
    if (!child) return fail(kBadIndex);
    if (auto visited = visit(*child); !visited) return visited;
  }
  return {};
}

Result<std::vector<Quaternion>> read_quaternion_accessor(const GlbDocument& document, std::uint64_t accessor_index) {
  const json& tree = document.json();
  const json& accessor = element(member(tree, "accessors"), accessor_index);
  auto view_index = as_index(member(accessor, "bufferView"));
  if (!view_index) return fail(kBadIndex);
  const json& component_type = member(accessor, "componentType");
  const json& type = member(accessor, "type");
  // 5126 is the glTF FLOAT component type; with VEC4 each key is four floats, 16 bytes. A missing
  // componentType is an empty optional and fails the comparison.
  if (as_index(component_type) != 5126u || !type.is_string() || type.get_ref<const std::string&>() != "VEC4") {
    return fail(kBadRotation);
  }
  const json& view = element(member(tree, "bufferViews"), *view_index);
  std::uint64_t view_offset = as_index(member(view, "byteOffset")).value_or(0);
  std::uint64_t accessor_offset = as_index(member(accessor, "byteOffset")).value_or(0);
  // When no stride is given the keys are packed tightly, at 16 bytes each.
  std::uint64_t stride = as_index(member(view, "byteStride")).value_or(16);
  auto count = as_index(member(accessor, "count"));
  if (!count) return fail(kBadIndex);
  // Returning here keeps the *count - 1 below from wrapping around.
  if (*count == 0) return std::vector<Quaternion>{};

  // Every key must lie inside the buffer, checked before anything is allocated. A zero stride
  // repeats the first key, so its count is held to the buffer's size as well.
  const std::uint64_t size = document.bin.size();
  const std::uint64_t max = UINT64_MAX;
  // Guards the sum on the next line against overflow.
  if (view_offset > max - accessor_offset) return fail(kIncompleteGlb);
  std::uint64_t start = view_offset + accessor_offset;
  // Ensures (count - 1) * stride + 16 fits in 64 bits before it is computed.
  if (stride != 0 && *count - 1 > (max - 16) / stride) return fail(kIncompleteGlb);
  std::uint64_t span = (*count - 1) * stride + 16;
  // For count 3, stride 16 and start 8, the span is 48, which fits a 56-byte buffer exactly. The
  // *count > size test bounds the reserve when the stride is zero, since the span is then just 16.
  if (start > size || span > size - start || *count > size) return fail(kIncompleteGlb);

  std::vector<Quaternion> keys;
  keys.reserve(static_cast<std::size_t>(*count));
  const char* base = document.bin.data() + start;
  for (std::uint64_t i = 0; i < *count; ++i) {
    // i * stride stays within the span that was checked above.
    const char* p = base + i * stride;
    keys.push_back({read_f32_le(p), read_f32_le(p + 4), read_f32_le(p + 8), read_f32_le(p + 12)});
  }
  return keys;
}

std::uint64_t append_quaternion_accessor(GlbDocument& document, const std::vector<Quaternion>& rotations) {
  std::string& bin = document.bin;
  // The buffer is padded to a four-byte boundary before the floats are added; a size of 10 becomes
  // 12, and the data starts at 12.
  bin.resize((bin.size() + 3) / 4 * 4, '\0');
  const std::uint64_t start = bin.size();
  bin.reserve(bin.size() + 16 * rotations.size());
  for (const Quaternion& q : rotations) {
    for (float component : q) append_f32_le(bin, component);
  }
  json& tree = document.json();
  // A non-object tree, or a non-array section, is replaced by an empty one before appending.
  if (!tree.is_object()) tree = json::object();
  for (const char* section : {"bufferViews", "accessors"}) {
    json& slot = tree[section];
    if (!slot.is_array()) slot = json::array();
  }
  json& views = tree["bufferViews"];
  // No byteStride is written, so read_quaternion_accessor uses its 16-byte default. Empty
  // rotations still add a zero-length view and an accessor with count 0.
  views.push_back({{"buffer", 0u}, {"byteLength", 16u * rotations.size()}, {"byteOffset", start}});
  json& accessors = tree["accessors"];
  accessors.push_back(
      {{"bufferView", views.size() - 1}, {"componentType", 5126u}, {"count", rotations.size()}, {"type", "VEC4"}});
  return accessors.size() - 1;
}

std::optional<std::size_t> find_viewmodel_mesh_node(const json& nodes) {
  if (!nodes.is_array()) return std::nullopt;
  constexpr std::string_view suffix = ".viewmodel";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& node = nodes[i];
    // Nodes without a "mesh" member are skipped even when their names match; the first match by
    // position wins.
    if (!node.is_object() || !node.contains("mesh")) continue;
    const json& name = member(node, "name");
    if (name.is_string() && name.get_ref<const std::string&>().ends_with(suffix)) return i;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> collect_mesh_nodes(const GlbDocument& document) {
  auto roots = scene_root_nodes(document);
  if (!roots) return std::nullopt;
  const json& nodes = member(document.json(), "nodes");
  std::optional<std::uint64_t> found;
  std::size_t collected = 0;
  // Only direct scene roots are counted, and entries that are not indices are skipped; none or two
  // or more mesh roots give nullopt.
  for (const json& entry : **roots) {
    auto index = as_index(entry);
    if (!index) continue;
    const json& node = element(nodes, *index);
    if (node.is_object() && node.contains("mesh")) {
      found = *index;
      ++collected;
    }
  }
  if (collected != 1) return std::nullopt;
  return found;
}

// The search is case-sensitive and matches the text anywhere in the name.
bool is_twist_bone(std::string_view name) { return name.find("_TWIST") != std::string_view::npos; }

}  // namespace velmora::glb
