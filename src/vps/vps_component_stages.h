#pragma once
// The stages that fill the sections of the components index: each walks its source in a fixed
// order, skips what the index already holds, builds the rest one by one and publishes after every
// attempt. A returned error ends the run.
#include <cstdint>
#include <map>

#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"
#include "platform/result.h"
#include "vps/vps_catalog_index.h"
#include "vps/vps_components.h"

namespace velmora::vps {

// What the stages read; loaded before the first stage.
struct StageSources {
  std::map<std::uint32_t, data_tables::PaintKit> paint_kits;
  data_tables::ModelIndex models;
  CatalogIndex catalog;
  ModelVariants variants;
};

Status run_models_stage(ComponentContext& context, const StageSources& sources);
Status run_gloves_stage(ComponentContext& context, const StageSources& sources);
Status run_paints_stage(ComponentContext& context, const StageSources& sources, std::uint64_t part,
                        std::uint64_t parts);
Status run_viewmodels_stage(ComponentContext& context, const StageSources& sources);
Status run_agents_stage(ComponentContext& context, const data_tables::ItemIndex& items);
Status run_agent_presets_stage(ComponentContext& context);
Status run_props_stage(ComponentContext& context, const data_tables::ItemIndex& items, bool pets_only);
Status run_animations_stage(ComponentContext& context, const StageSources& sources);

}  // namespace velmora::vps
