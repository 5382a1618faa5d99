/*
 * Parses the paint-kit, geometry and paint-mask tables, and picks the mesh or material that suits
 * a legacy or modern finish for a weapon definition. The paint-kit table is parsed once and kept
 * for the life of the process; the geometry and mask tables are parsed on every call. Meshes has a
 * hand-written text reader that accepts the array form, or an object in which "default" is another
 * name for "modern"; every MeshTable read goes through it. weapon_body_mesh combines the two kinds
 * of table: the paint kit's legacy flag decides which mesh is tried first.
 */
#include "data_tables/paint_kits.h"

#include "data_tables/embedded.h"
#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::data_tables::Kit);
VELMORA_RECORD_IO(velmora::data_tables::PaintKit);

namespace velmora::data_tables {
namespace {

// The array form of Meshes: [modern, legacy].
struct MeshesElements {
  std::optional<std::string> modern;
  std::optional<std::string> legacy;
};
auto record_declaration(const MeshesElements*) {
  using namespace records::declare;
  using R = MeshesElements;
  return record<R>("Meshes", optional("modern", &R::modern), optional("legacy", &R::legacy));
}

}  // namespace
}  // namespace velmora::data_tables

// Meshes reads "default" as another name of "modern", which a record declaration cannot say, so
// its text reader is written out here, before any use of the general one for Meshes.
namespace velmora::records::detail {

template <>
bool read_text_value<data_tables::Meshes>(text::Reader& r, data_tables::Meshes& out) {
  // The reader peeks at the first character to choose a form, without consuming it.
  const int c = r.peek();
  if (c == '[') {
    data_tables::MeshesElements elements;
    if (!read_text_value(r, elements)) return false;
    // In the array form, both members of out are replaced.
    out = {std::move(elements.modern), std::move(elements.legacy)};
    return true;
  }
  // Any other value, including null, is rejected as the wrong type.
  if (c != '{') return r.fail_invalid_type("struct Meshes");
  if (!r.enter()) return false;
  // The seen flags reject a second modern entry even when it is spelled differently. For example,
  // {"modern":"a","default":"b"} fails as a duplicate `modern`.
  bool first = true, has = false, seen_modern = false, seen_legacy = false;
  std::string scratch;
  std::string_view key;
  for (;;) {
    if (!r.object_next(first, has)) return false;
    // A key that does not appear leaves its member of out as it was on entry.
    if (!has) return true;
    if (!r.parse_key(key, scratch)) return false;
    if (key == "modern" || key == "default") {
      if (seen_modern) return r.fail_consumed("duplicate field `modern`");
      seen_modern = true;
      if (!r.expect_colon() || !read_text_value(r, out.modern)) return false;
    } else if (key == "legacy") {
      if (seen_legacy) return r.fail_consumed("duplicate field `legacy`");
      seen_legacy = true;
      if (!r.expect_colon() || !read_text_value(r, out.legacy)) return false;
    } else if (!r.expect_colon() || !r.skip_value()) {
      return false;
    }
  }
}

}  // namespace velmora::records::detail

namespace velmora::data_tables {
namespace {

Result<MeshTable> load_mesh_table(std::string_view text, std::string_view message) {
  auto table = records::read_text<MeshTable>(text);
  if (!table) return fail(std::string(message) + table.error());
  return table;
}

}  // namespace

Result<PaintKitTable> read_paint_kit_table(std::string_view text) { return records::read_text<PaintKitTable>(text); }

const Result<PaintKitTable>& paint_kit_table() {
  // Function-local static: one caller parses, concurrent callers wait, the result is kept.
  static const Result<PaintKitTable> table = read_paint_kit_table(table_text(Table::paint_kit_index));
  return table;
}

// The cached error carries no prefix; the prefix is added here, when the error is reported.
std::string paint_kit_table_error(const std::string& reader_error) {
  return "Индекс покрытий повреждён: " + reader_error;
}

bool paint_is_legacy(const Result<PaintKitTable>& table, std::optional<std::uint32_t> paint_index) {
  // No paint index, a damaged table, or an index missing from the table all count as a modern
  // finish.
  if (!paint_index || !table) return false;
  const auto kit = table->find(*paint_index);
  return kit != table->end() && kit->second.legacy;
}

bool paint_is_legacy(std::optional<std::uint32_t> paint_index) {
  // Returning early means a call without a paint index never triggers the parse of the cached
  // table.
  if (!paint_index) return false;
  return paint_is_legacy(paint_kit_table(), paint_index);
}

Result<std::map<std::uint32_t, PaintKit>> load_published_paint_kits(std::string_view text) {
  // This parses the same text into a different record type on every call, without using the cache.
  return records::read_text<std::map<std::uint32_t, PaintKit>>(text);
}
Result<std::map<std::uint32_t, PaintKit>> load_published_paint_kits() {
  return load_published_paint_kits(table_text(Table::paint_kit_index));
}

Result<MeshTable> load_geometry_index(std::string_view text) {
  return load_mesh_table(text, "Индекс геометрии повреждён: ");
}
Result<MeshTable> load_geometry_index() { return load_geometry_index(table_text(Table::geometry_index)); }

Result<MeshTable> load_paint_mask_index(std::string_view text) {
  return load_mesh_table(text, "Индекс масок покрытий повреждён: ");
}
Result<MeshTable> load_paint_mask_index() { return load_paint_mask_index(table_text(Table::paint_mask_index)); }

std::optional<std::string> choose_mesh(const Meshes& meshes, bool legacy_finish) {
  const auto& first = legacy_finish ? meshes.legacy : meshes.modern;
  const auto& second = legacy_finish ? meshes.modern : meshes.legacy;
  // The preferred mesh is tried first, then the other one. With a legacy finish, no legacy mesh
  // and a modern "m", the result is "m"; with both meshes unset, the result is nothing.
  return first ? first : second;
}

std::optional<std::string> choose_mesh(const MeshTable& table, std::uint32_t definition_index, bool legacy_finish) {
  const auto entry = table.find(definition_index);
  // An unknown definition gives no mesh rather than an error.
  if (entry == table.end()) return std::nullopt;
  return choose_mesh(entry->second, legacy_finish);
}

Result<std::optional<std::string>> weapon_body_mesh(std::uint32_t definition_index,
                                                    std::optional<std::uint32_t> paint_index) {
  auto geometry = load_geometry_index();
  if (!geometry) return fail(std::move(geometry.error()));
  // Only a damaged geometry table fails here; a damaged paint-kit table just reads as a modern
  // finish.
  return choose_mesh(*geometry, definition_index, paint_is_legacy(paint_index));
}

// Here the caller supplies the finish directly; it is not looked up from a paint index.
Result<std::optional<std::string>> composite_inputs_material(std::uint32_t definition_index, bool legacy_finish) {
  auto masks = load_paint_mask_index();
  if (!masks) return fail(std::move(masks.error()));
  return choose_mesh(*masks, definition_index, legacy_finish);
}

}  // namespace velmora::data_tables
