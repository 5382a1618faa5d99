/*
 * Builds the first-person view of a weapon from the asset server's components index and answers
 * the prepare command with it. prepare_server_viewmodel enters the asset cache, loads the index,
 * resolves the viewmodel, weapon and glove blobs from the requested indices, and hashes all of
 * them into the cache key. build_server_viewmodel_model runs inside the server build frame. There
 * the blobs and clips are fetched, rigged into model.glb, and the weapon and glove finishes are
 * fetched into the same stage. write_server_viewmodel_data turns the resulting entry into the JSON
 * answer.
 */
#include "server_models/server_viewmodel.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "asset_cache/gate.h"
#include "glb/first_person_rig.h"
#include "local_models/agent_clip.h"
#include "local_models/weapon_build.h"
#include "records/json.h"
#include "records/record_io.h"
#include "records/viewmodel_records.h"
#include "server_models/server_agent.h"
#include "server_models/server_components.h"
#include "server_models/server_frame.h"
#include "server_models/server_key.h"
#include "server_models/server_paint.h"

namespace velmora::server_models {

using asset_cache::AssetCacheUse;
using local_models::draw_clip_name;
using local_models::local_models_dir;
using local_models::reload_clip_name;

namespace fs = std::filesystem;

Result<records::CacheEntry> build_server_viewmodel_model(const fs::path& root, const std::string& key,
                                                         const ServerViewmodelInputs& inputs) {
  // The pointer is dereferenced without a check. prepare_server_viewmodel sets it from a
  // shared_ptr that it holds until the build returns.
  const records::Components& components = *inputs.components;
  return run_server_build_in(
      root, key, inputs.origin, [&](const fs::path& stage, records::CacheEntry& entry) -> Status {
        auto arms = fetch_server_blob(inputs.fetch, inputs.viewmodel.arms);
        if (!arms) return fail(std::move(arms.error()));
        auto gloves = fetch_blob_with_progress(inputs.fetch, inputs.gloves);
        if (!gloves) return fail(std::move(gloves.error()));
        auto weapon = fetch_blob_with_progress(inputs.fetch, inputs.weapon);
        if (!weapon) return fail(std::move(weapon.error()));
        auto clips = fetch_server_files(inputs.fetch, inputs.viewmodel.clips);
        if (!clips) return fail(std::move(clips.error()));
        // The rig is written straight into the stage as model.glb, which is the name the entry's
        // model file keeps. The rig's own failure Status is returned unchanged.
        if (auto rigged = glb::rig_first_person_model(
                *arms, *gloves, *weapon, glb::ClipFiles(clips->begin(), clips->end()), stage / "model.glb");
            !rigged)
          return rigged;
        // Both finishes write into entry.files, under the prefixes "weapon-" and "glove-", so the
        // two packages' file names cannot collide. The weapon's material becomes the entry's
        // paint, and the glove's goes into the view model data.
        auto weapon_paint = fetch_server_paint_material(inputs.fetch, components.paints, inputs.definition,
                                                        inputs.paint, stage, "weapon-", entry.files);
        if (!weapon_paint) return fail(std::move(weapon_paint.error()));
        entry.result.paint = std::move(*weapon_paint);
        auto glove_paint = fetch_server_paint_material(inputs.fetch, components.paints, inputs.glove_definition,
                                                       inputs.glove_paint, stage, "glove-", entry.files);
        if (!glove_paint) return fail(std::move(glove_paint.error()));

        records::ViewModelData data;
        data.idle_clip = "idle";
        data.inspect_clip = "inspect";
        // Idle and inspect are always named, but draw and reload are named only when the viewmodel
        // lists those clips.
        if (inputs.viewmodel.clips.contains("draw")) data.draw_clip = draw_clip_name();
        if (inputs.viewmodel.clips.contains("reload")) data.reload_clip = reload_clip_name();
        data.camera_position = inputs.viewmodel.camera_position;
        data.camera_target = inputs.viewmodel.camera_target;
        data.camera_fov = inputs.viewmodel.camera_fov;
        data.glove_paint = std::move(*glove_paint);
        entry.viewmodel = std::move(data);
        return {};
      });
}

nlohmann::json write_server_viewmodel_data(records::CacheEntry entry) {
  // A null answer is what prepare_server_viewmodel turns into its missing-animations failure.
  if (!entry.viewmodel) return nullptr;
  nlohmann::json answer = records::write_view_model_data(*entry.viewmodel);
  answer["key"] = std::move(entry.result.key);
  answer["model"] = std::move(entry.result.model);
  nlohmann::json paint;
  if (entry.result.paint) {
    // If the paint cannot be turned into a value, "weaponPaint" stays null and no failure is
    // raised.
    if (auto value = records::to_value(*entry.result.paint)) paint = std::move(*value);
  }
  answer["weaponPaint"] = std::move(paint);
  return answer;
}

Result<std::string> prepare_server_viewmodel(std::string_view base_url, const records::LocalViewModelRequest& request,
                                             const ProgressSink& progress) {
  // The cache use is held until return, so the index load, the build and the store all happen
  // inside the asset cache.
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));
  auto loaded = load_server_components(base_url);
  if (!loaded) return fail(std::move(loaded.error()));
  const std::shared_ptr<const records::Components> index = std::move(*loaded);

  const std::uint32_t definition = request.definition_index;
  // A missing paint index means 0. The glove paint is forced to 0 when no gloves are chosen: glove
  // 0 with glove paint 5 gives 0, so it neither changes the key nor fetches a finish.
  const std::uint32_t paint = request.paint_index.value_or(0);
  const std::uint32_t glove = request.glove_definition_index.value_or(0);
  const std::uint32_t glove_paint = glove == 0 ? 0 : request.glove_paint_index.value_or(0);
  // Both the viewmodel and the weapon are looked up by this model key, which is shared by every
  // paint of the same definition and legacy flag.
  auto model_key = require_published_paint(index->appearances, definition, paint);
  if (!model_key) return fail(std::move(model_key.error()));
  const auto viewmodel = index->viewmodels.find(*model_key);
  if (viewmodel == index->viewmodels.end()) return fail("Осмотр этого оружия ещё не опубликован");
  const auto weapon = index->weapons.find(*model_key);
  if (weapon == index->weapons.end()) return fail("Модель оружия ещё не опубликована");
  // Without a glove definition, the viewmodel's default gloves are used. Glove 5 looks up the text
  // "5" in the gloves index and takes its "viewmodel" blob.
  std::string gloves = viewmodel->second.default_gloves;
  if (glove != 0) {
    const auto found = index->gloves.find(std::to_string(glove));
    if (found == index->gloves.end()) return fail("Модель перчаток ещё не опубликована");
    gloves = found->second.viewmodel;
  }

  ServerViewmodelInputs inputs;
  inputs.origin = {std::string(base_url), index->revision, std::nullopt};
  // The identity holds the origin, all four indices, and every blob name and clip the build reads,
  // so changing any of them gives a new key. The origin's weaponDefinition is null here.
  const nlohmann::json identity =
      nlohmann::json::array({origin_identity(inputs.origin),
                             nlohmann::json::array({definition, paint, glove, glove_paint, viewmodel->second.arms,
                                                    gloves, weapon->second, viewmodel->second.clips})});
  const std::string key = server_cache_key(server_model_kind, identity);
  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));

  inputs.fetch = {std::string(base_url), progress};
  inputs.viewmodel = viewmodel->second;
  inputs.gloves = gloves;
  inputs.weapon = weapon->second;
  // The raw pointer stays valid because index lives until this function returns, after the build
  // has finished.
  inputs.components = index.get();
  inputs.definition = definition;
  inputs.paint = paint;
  inputs.glove_definition = glove;
  inputs.glove_paint = glove_paint;
  auto entry = build_server_viewmodel_model(*root, key, inputs);
  if (!entry) return fail(std::move(entry.error()));
  nlohmann::json answer = write_server_viewmodel_data(std::move(*entry));
  // A prepare command must not answer success without a model to show.
  if (answer.is_null()) return fail("В кэше отсутствуют анимации рук");
  return records::write_json(answer);
}

}  // namespace velmora::server_models
