#pragma once
// Paint kits (parsed once per process) and the per-weapon body mesh and composite-input
// material tables (parsed on every use).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::data_tables {

// One paint kit: what the local paint export needs of a finish.
struct Kit {
  std::string resource;  // ".vmat_c" or ".vcompmat_c" material
  std::optional<std::uint32_t> style;
  bool legacy = false;
  float min = 0;  // wear range
  float max = 0;
  std::vector<std::string> textures;  // ".vtex_c" resources
  bool operator==(const Kit&) const = default;
};
inline auto record_declaration(const Kit*) {
  using namespace records::declare;
  using R = Kit;
  return record<R>("Kit", required("resource", &R::resource), optional("style", &R::style),
                   required("legacy", &R::legacy), required("min", &R::min), required("max", &R::max),
                   defaulted("textures", &R::textures));
}

// The components publisher's view of a paint kit.
struct PaintKit {
  bool legacy = false;
  bool operator==(const PaintKit&) const = default;
};
inline auto record_declaration(const PaintKit*) {
  using namespace records::declare;
  return record<PaintKit>("PaintKit", required("legacy", &PaintKit::legacy));
}

using PaintKitTable = std::map<std::uint32_t, Kit>;

// The process-wide table, built on the first call; a reading error is kept for good.
const Result<PaintKitTable>& paint_kit_table();
// The same reading, of any text (no once-cell).
Result<PaintKitTable> read_paint_kit_table(std::string_view text);

// "Индекс покрытий повреждён: " and the reader's text of the table's error.
std::string paint_kit_table_error(const std::string& reader_error);

// The paint's "legacy" flag; false without a paint, for an unknown paint, and when the table
// holds an error.
bool paint_is_legacy(std::optional<std::uint32_t> paint_index);
bool paint_is_legacy(const Result<PaintKitTable>& table, std::optional<std::uint32_t> paint_index);

// The publisher's reading; an error is the reader's text alone.
Result<std::map<std::uint32_t, PaintKit>> load_published_paint_kits();
Result<std::map<std::uint32_t, PaintKit>> load_published_paint_kits(std::string_view text);

// Names or paths for the modern and the legacy form of a weapon. The key "default" is read as
// "modern".
struct Meshes {
  std::optional<std::string> modern;
  std::optional<std::string> legacy;
  bool operator==(const Meshes&) const = default;
};

using MeshTable = std::map<std::uint32_t, Meshes>;  // definition index -> meshes

// Errors: "Индекс геометрии повреждён: " / "Индекс масок покрытий повреждён: " and the reader's text.
Result<MeshTable> load_geometry_index();
Result<MeshTable> load_geometry_index(std::string_view text);
Result<MeshTable> load_paint_mask_index();
Result<MeshTable> load_paint_mask_index(std::string_view text);

// A legacy finish takes "legacy", else "modern"; any other finish "modern", else "legacy".
std::optional<std::string> choose_mesh(const Meshes& meshes, bool legacy_finish);
std::optional<std::string> choose_mesh(const MeshTable& table, std::uint32_t definition_index, bool legacy_finish);

// The body mesh name of a weapon or glove model for the given paint (legacy by paint_is_legacy).
Result<std::optional<std::string>> weapon_body_mesh(std::uint32_t definition_index,
                                                    std::optional<std::uint32_t> paint_index);

// The weapon's composite-input material for a legacy or a modern finish.
Result<std::optional<std::string>> composite_inputs_material(std::uint32_t definition_index, bool legacy_finish);

}  // namespace velmora::data_tables
