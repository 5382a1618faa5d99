/*
 * Builds the first-person viewmodel. build_local_viewmodel looks up the weapon's animation
 * definition and, for chosen gloves, their model, then forms the cache key. It hands
 * run_local_build a callback that exports the arms GLB with its clips and prepares weapon and
 * glove paints in the stage folder. The stored cache entry is then repacked into a
 * ViewModelExport. Key and glove lookup both go through wears_chosen_gloves, so an absent or 0
 * glove index means the default gloves in both places.
 */
#include "local_models/viewmodel_build.h"

#include <fmt/format.h>

#include "data_tables/animation_tables.h"
#include "data_tables/item_tables.h"
#include "local_models/arms_export.h"
#include "local_models/build_frame.h"
#include "local_models/local_key.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"

namespace velmora::local_models {

using model_cache::stamp_hex;

namespace fs = std::filesystem;

namespace {

// A chosen glove's model must lie under this prefix; a definition index mapping to any other model
// is refused.
constexpr std::string_view glove_model_prefix = "agents/models/shared/arms/glove_";

// Absent and 0 both mean the default gloves.
bool wears_chosen_gloves(const records::LocalViewModelRequest& request) {
  return request.glove_definition_index && *request.glove_definition_index != 0;
}

}  // namespace

std::string local_viewmodel_key(std::uint64_t stamp, const records::LocalViewModelRequest& request) {
  const bool gloves = wears_chosen_gloves(request);
  // e.g. stamp s, weapon 7, no paint, gloves 5030 with paint 10 gives
  // "<stamp_hex(s)>-b1-7-0-5030-10"; with default gloves the glove paint becomes 0 too, so a stray
  // glove paint cannot split the cache.
  return fmt::format("{}-b1-{}-{}-{}-{}", stamp_hex(stamp), request.definition_index, request.paint_index.value_or(0),
                     gloves ? *request.glove_definition_index : 0u,
                     gloves ? request.glove_paint_index.value_or(0) : 0u);
}

Result<records::ViewModelExport> build_local_viewmodel(const fs::path& root,
                                                       const records::LocalViewModelRequest& request) {
  auto animations = data_tables::load_animation_index();
  if (!animations) return fail(std::move(animations.error()));
  const auto definition = animations->find(request.definition_index);
  if (definition == animations->end()) return fail("Для этого оружия не найдены локальные анимации осмотра");
  auto models = data_tables::load_model_index();
  if (!models) return fail(std::move(models.error()));

  std::optional<std::string> glove_model;
  std::optional<std::uint32_t> glove_paint;
  std::uint32_t glove_definition = 0;
  if (wears_chosen_gloves(request)) {
    const auto found = models->find(*request.glove_definition_index);
    if (found == models->end() || !found->second.starts_with(glove_model_prefix))
      return fail("Выбранная модель перчаток недоступна");
    glove_model = found->second;
    // Left empty for default gloves, so prepare_weapon_paint returns neither paint nor error for
    // them.
    glove_paint = request.glove_paint_index;
    glove_definition = *request.glove_definition_index;
  }
  auto source = local_key_source();
  if (!source) return fail(std::move(source.error()));
  const std::string key = local_viewmodel_key(source->key_stamp, request);

  auto stored =
      run_local_build(root, key, source->decompiler, [&](const LocalStage& stage) -> Result<records::CacheEntry> {
        // model.glb is the file that new_cache_entry lists for the entry.
        auto clips = export_arms_glb(stage.exporter, source->archive, definition->second, glove_model,
                                     stage.folder / "model.glb", request.definition_index, request.paint_index);
        if (!clips) return fail(std::move(clips.error()));

        records::CacheEntry entry = new_cache_entry(key);
        // Paint failures do not fail the build: each becomes an error text beside a missing paint,
        // and the "weapon-" and "glove-" prefixes keep both sets of files apart in one folder.
        PreparedPaint weapon_paint = prepare_weapon_paint(stage.exporter, source->archive, request.definition_index,
                                                          request.paint_index, stage.folder, "weapon-", entry.files);
        PreparedPaint glove = prepare_weapon_paint(stage.exporter, source->archive, glove_definition, glove_paint,
                                                   stage.folder, "glove-", entry.files);
        entry.result.paint = std::move(weapon_paint.paint);
        entry.result.paint_error = std::move(weapon_paint.error);
        records::ViewModelData view_model;
        view_model.idle_clip = clips->idle;
        view_model.inspect_clip = clips->inspect;
        view_model.draw_clip = clips->draw;
        view_model.reload_clip = clips->reload;
        view_model.camera_position = definition->second.camera_position;
        view_model.camera_target = definition->second.camera_target;
        view_model.camera_fov = definition->second.camera_fov;
        view_model.glove_paint = std::move(glove.paint);
        view_model.glove_paint_error = std::move(glove.error);
        entry.viewmodel = std::move(view_model);
        return entry;
      });
  if (!stored) return fail(std::move(stored.error()));
  // A stored entry lacking viewmodel data is refused instead of being returned without clips.
  if (!stored->viewmodel) return fail("В кэше отсутствуют анимации рук");
  records::ViewModelExport result;
  result.key = std::move(stored->result.key);
  result.model = std::move(stored->result.model);
  result.view_model = std::move(*stored->viewmodel);
  result.weapon_paint = std::move(stored->result.paint);
  result.weapon_paint_error = std::move(stored->result.paint_error);
  return result;
}

}  // namespace velmora::local_models
