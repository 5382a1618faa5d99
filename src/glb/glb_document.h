#pragma once
// A glTF document in memory (the JSON tree plus its one binary buffer) and the reads and appends
// through which the re-rigging code looks at and extends it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::glb {

// What a document edit answers for an index or an entry that the tree does not hold as stated.
inline constexpr const char* kBadIndex = "Некорректный индекс GLB";
inline constexpr const char* kBadItem = "Некорректный элемент GLB";

// Owned by one build; the tree is held behind a pointer so headers need only json_fwd.
class GlbDocument {
 public:
  GlbDocument();  // an empty buffer and an empty JSON object
  explicit GlbDocument(nlohmann::json tree, std::string bin = {});
  GlbDocument(GlbDocument&&) noexcept;
  GlbDocument& operator=(GlbDocument&&) noexcept;
  ~GlbDocument();

  nlohmann::json& json() { return *json_; }
  const nlohmann::json& json() const { return *json_; }

  std::string bin;  // the BIN chunk; every buffer view refers to it (buffer 0)

 private:
  std::unique_ptr<nlohmann::json> json_;
};

// Node name -> node index in a destination document; a repeated name keeps the last index.
using NodeNameTable = std::map<std::string, std::uint64_t, std::less<>>;

// x, y, z, w (the glTF order).
using Quaternion = std::array<float, 4>;

// {"asset": {"generator": "Velmora", "version": "2.0"}, "scene": 0, "scenes": [{"nodes": []}]} and
// the ten section arrays, empty.
GlbDocument new_glb_document();

// Appends item to a top-level array that this code created; yields its index.
Result<std::uint64_t> glb_package_array(GlbDocument& document, std::string_view section, nlohmann::json item);
// Appends node to the first scene's roots, whatever "scene" says.
Status glb_roots(GlbDocument& document, std::uint64_t node);
Status node_children(GlbDocument& document, std::uint64_t parent, std::uint64_t child);

// The default scene's "nodes" array, entries unchecked.
Result<const nlohmann::json*> scene_root_nodes(const GlbDocument& document);
// The named member of value, which must be an array.
Result<const nlohmann::json*> json_section(const nlohmann::json& value, std::string_view name);
// A number holding a non-negative integer (1.0 and -1 are not indices).
Result<std::uint64_t> json_index(const nlohmann::json& value);
std::optional<std::uint64_t> as_index(const nlohmann::json& value);
Quaternion json_quaternion(const nlohmann::json& value);
Result<std::string> node_name(const GlbDocument& document, std::uint64_t node);

// Records the names of node and its descendants (pre-order) as index + offset. A node reached a
// second time is refused, so a cyclic or shared graph can neither loop nor blow up.
Status index_node_names(const GlbDocument& document, std::uint64_t node, std::uint64_t offset, NodeNameTable& table);

Result<std::vector<Quaternion>> read_quaternion_accessor(const GlbDocument& document, std::uint64_t accessor);
std::uint64_t append_quaternion_accessor(GlbDocument& document, const std::vector<Quaternion>& rotations);

// Position of the first node with a "mesh" member whose name ends in ".viewmodel".
std::optional<std::size_t> find_viewmodel_mesh_node(const nlohmann::json& nodes);
// The only scene root that carries a mesh, if exactly one does.
std::optional<std::uint64_t> collect_mesh_nodes(const GlbDocument& document);
bool is_twist_bone(std::string_view name);

// Member and element reads that never throw: absent, out of range or wrong type read as null.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);
const nlohmann::json& element(const nlohmann::json& value, std::uint64_t position);

}  // namespace velmora::glb
