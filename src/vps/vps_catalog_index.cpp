/*
 * Builds the (definition index, paint index) pairs that a catalog lists for models known to the
 * model index, then keeps one paint per definition and legacy flag. Every model's definition is
 * entered first with paint 0. Each catalog item takes its definition from the local props entry
 * for its id when that entry has an unsigned "definitionIndex", and from its own "defindex"
 * otherwise. An item failing any check is skipped; only malformed JSON or a wrong top-level shape
 * fails the build.
 */
#include "vps/vps_catalog_index.h"

#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/json.h"

namespace velmora::vps {

namespace {

// A JSON integer without sign, fraction or exponent that fits 32 bits.
std::optional<std::uint32_t> fitting_index(const nlohmann::json* value) {
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  const auto number = value->get<std::uint64_t>();
  // Values above the 32-bit maximum give nothing rather than being truncated.
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// Unsigned but perhaps too large: still chosen over the item's own number, then refused.
bool is_unsigned_number(const nlohmann::json* value) { return value && value->is_number_unsigned(); }

// A non-object value and an absent member both give null, so callers test a single pointer.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<CatalogIndex> build_catalog_index(const data_tables::ModelIndex& models, std::string_view catalog_text,
                                         std::string_view local_props_text) {
  auto catalog = records::parse_json(catalog_text);
  if (!catalog) return fail(std::move(catalog.error()));
  // The catalog must be a top-level array and the local props a top-level object; any other shape
  // fails with a fixed message.
  if (!catalog->is_array()) return fail("invalid type: expected a sequence at line 1 column 1");
  auto local_props = records::parse_json(local_props_text);
  if (!local_props) return fail(std::move(local_props.error()));
  if (!local_props->is_object()) return fail("invalid type: expected a map at line 1 column 1");

  CatalogIndex index;
  // Each known model gets a paint-0 pair even if the catalog never lists it.
  for (const auto& [definition, path] : models) index.insert({definition, 0});
  for (const auto& item : *catalog) {
    const auto* id_value = member(item, "id");
    const std::string id = id_value && id_value->is_string() ? id_value->get<std::string>() : std::string();
    const nlohmann::json* definition = nullptr;
    const auto local = local_props->find(id);
    // A local definitionIndex of 5000000000 with an item defindex of 7 skips the item; there is no
    // fall back to 7.
    if (local != local_props->end() && is_unsigned_number(member(*local, "definitionIndex")))
      definition = member(*local, "definitionIndex");
    else if (is_unsigned_number(member(item, "defindex")))
      definition = member(item, "defindex");
    const auto definition_index = fitting_index(definition);
    if (!definition_index) continue;
    std::uint32_t paint_index = 0;
    // Base weapons are recorded with paint 0. Every other item needs a fitting "paintindex" or is
    // skipped.
    if (!id.starts_with("base_weapon-")) {
      const auto paint = fitting_index(member(item, "paintindex"));
      if (!paint) continue;
      paint_index = *paint;
    }
    // Definitions that the model index does not know are dropped.
    if (!models.contains(*definition_index)) continue;
    index.insert({*definition_index, paint_index});
  }
  return index;
}

// A paint index missing from the kits counts as not legacy.
bool paint_kit_legacy(const std::map<std::uint32_t, data_tables::PaintKit>& kits, std::uint32_t paint_index) {
  const auto found = kits.find(paint_index);
  return found != kits.end() && found->second.legacy;
}

ModelVariants build_model_variants(const CatalogIndex& catalog,
                                   const std::map<std::uint32_t, data_tables::PaintKit>& kits) {
  ModelVariants variants;
  for (const auto& [definition, paint] : catalog)
    variants.try_emplace({definition, paint_kit_legacy(kits, paint)}, paint);
  return variants;
}

}  // namespace velmora::vps
