#pragma once
// Which weapon finishes the component export publishes, and which weapon models (modern or legacy)
// those finishes need, from the carried catalogue, availability table and paint-kit table.
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"
#include "platform/result.h"

namespace velmora::vps {

using CatalogIndex = std::set<std::pair<std::uint32_t, std::uint32_t>>;         // (definition, paint)
using ModelVariants = std::map<std::pair<std::uint32_t, bool>, std::uint32_t>;  // (definition, legacy) -> paint

// An error is the reader's text alone.
Result<CatalogIndex> build_catalog_index(const data_tables::ModelIndex& models, std::string_view catalog_text,
                                         std::string_view local_props_text);

ModelVariants build_model_variants(const CatalogIndex& catalog,
                                   const std::map<std::uint32_t, data_tables::PaintKit>& kits);

bool paint_kit_legacy(const std::map<std::uint32_t, data_tables::PaintKit>& kits, std::uint32_t paint_index);

}  // namespace velmora::vps
