/*
 * Answers the "prepare_server_model" and "prepare_server_prop" commands from the asset server's
 * component index. Each answer enters the asset cache, loads the index and finds the published
 * model or prop. It derives a cache key from the origin (base address and index revision) and the
 * item's identity. run_server_build then fills a stage: the model blob is linked or copied to
 * "model.glb", together with the finish's paint material for models, or the prop's animation map
 * and material notice for props. The entry's result becomes a ServerModelExport, which the
 * prepare_ functions write as JSON text.
 */
#include "server_models/server_builds.h"

#include <nlohmann/json.hpp>

#include "asset_cache/gate.h"
#include "records/json.h"
#include "records/record_io.h"
#include "server_models/server_components.h"
#include "server_models/server_frame.h"
#include "server_models/server_key.h"
#include "server_models/server_paint.h"

VELMORA_RECORD_IO(velmora::server_models::ServerModelExport);

namespace velmora::server_models {

using asset_cache::AssetCacheUse;

namespace {

// Positional initialisation follows the struct's field order: animations, key, material_notice,
// model, paint, paint_error. paint starts empty and is set below only when the entry has one; a
// paint that cannot become a value tree is sent as JSON null rather than failing the answer.
ServerModelExport server_model_export(records::LocalExport result) {
  ServerModelExport answer{std::move(result.animations), std::move(result.key), std::move(result.material_notice),
                           std::move(result.model),      std::nullopt,          std::move(result.paint_error)};
  if (result.paint) {
    auto paint = records::to_value(*result.paint);
    answer.paint = paint ? std::move(*paint) : nlohmann::json();
  }
  return answer;
}

template <class Answer>
Result<std::string> text_of(Answer answer) {
  if (!answer) return fail(std::move(answer.error()));
  return records::write_text(*answer);
}

}  // namespace

Result<ServerModelExport> server_model_answer(std::string_view base_url, const records::LocalModelRequest& request,
                                              const ProgressSink& progress) {
  // Inside the asset cache from the first read to the answer, so no pass evicts what is used.
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));

  auto loaded = load_server_components(base_url);
  if (!loaded) return fail(std::move(loaded.error()));
  const records::Components* index = loaded->get();
  const std::uint32_t definition = request.definition_index;
  // A request without a paint index asks for paint 0.
  const std::uint32_t paint_index = request.paint_index.value_or(0);
  // The model key is "<definition>-1" or "<definition>-0" by the appearance's legacy flag; e.g.
  // definition 7 with a legacy appearance looks up models["7-1"].
  auto model_key = require_published_paint(index->appearances, definition, paint_index);
  if (!model_key) return fail(std::move(model_key.error()));
  const auto model = index->models.find(*model_key);
  if (model == index->models.end()) return fail("Модель ещё не опубликована на сервере");

  // The origin's third field stays empty for models and props.
  const records::Origin origin{std::string(base_url), index->revision, std::nullopt};
  // The key covers the index revision and the model's blob path, so a republished model lands in a
  // new entry.
  const std::string key =
      server_cache_key(server_model_kind, server_model_identity(origin, definition, paint_index, model->second));
  const FetchContext context{std::string(base_url), progress};

  auto entry = run_server_build(key, origin, [&](const std::filesystem::path& stage, records::CacheEntry& built) {
    // The model first: the page shows its progress before the finish's files.
    if (auto stored = store_cache_file(context, model->second, stage / "model.glb"); !stored) return stored;
    // The paint material's files are written into the same stage, and built.files is passed so
    // their names are recorded in the entry.
    auto paint = fetch_server_paint_material(context, index->paints, definition, paint_index, stage, "", built.files);
    // Wrapping in Status gives the lambda a single return type on every path.
    if (!paint) return Status(fail(std::move(paint.error())));
    built.result.paint = std::move(*paint);
    return Status();
  });
  if (!entry) return fail(std::move(entry.error()));
  return server_model_export(std::move(entry->result));
}

Result<ServerModelExport> server_prop_answer(std::string_view base_url, const std::string& prop_id,
                                             const ProgressSink& progress) {
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));

  auto loaded = load_server_components(base_url);
  if (!loaded) return fail(std::move(loaded.error()));
  const records::Components* index = loaded->get();
  const auto prop = index->props.find(prop_id);
  if (prop == index->props.end()) return fail("Предмет ещё не опубликован на сервере");

  const records::Origin origin{std::string(base_url), index->revision, std::nullopt};
  // Props share the model kind; their identity holds the prop id and its published record instead
  // of a definition and paint.
  const std::string key = server_cache_key(server_model_kind, server_prop_identity(origin, prop_id, prop->second));
  const FetchContext context{std::string(base_url), progress};

  auto entry = run_server_build(key, origin, [&](const std::filesystem::path& stage, records::CacheEntry& built) {
    if (auto stored = store_cache_file(context, prop->second.model, stage / "model.glb"); !stored) return stored;
    // These are stored in the entry's result, from which server_model_export builds the answer.
    built.result.animations = prop->second.animations;
    built.result.material_notice = prop->second.material_notice;
    return Status();
  });
  if (!entry) return fail(std::move(entry.error()));
  return server_model_export(std::move(entry->result));
}

Result<std::string> prepare_server_model(std::string_view base_url, const records::LocalModelRequest& request,
                                         const ProgressSink& progress) {
  return text_of(server_model_answer(base_url, request, progress));
}

Result<std::string> prepare_server_prop(std::string_view base_url, const std::string& prop_id,
                                        const ProgressSink& progress) {
  return text_of(server_prop_answer(base_url, prop_id, progress));
}

}  // namespace velmora::server_models
