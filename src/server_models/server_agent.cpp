/*
 * Prepares an agent model from the asset server. prepare_server_agent checks the request against
 * the server's component index, resolves the agent, weapon, gloves and animation preset, and
 * derives a cache key from all of them. build_server_agent_model then runs the build inside a
 * cache entry. It fetches the body, gloves, weapon or carried C4, and clips, exports the animated
 * model into the stage, and fetches the weapon and glove paint materials. Blob downloads report
 * byte progress through the ProgressSink and end with a null message.
 */
#include "server_models/server_agent.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "asset_cache/gate.h"
#include "local_models/agent.h"
#include "local_models/arms_export.h"
#include "local_models/carried_c4.h"
#include "local_models/weapon_build.h"
#include "records/json.h"
#include "records/record_io.h"
#include "server_models/server_components.h"
#include "server_models/server_frame.h"
#include "server_models/server_key.h"
#include "server_models/server_paint.h"

VELMORA_RECORD_IO(velmora::server_models::ServerAgentExport);

namespace velmora::server_models {

using asset_cache::AssetCacheUse;
using local_models::c4_definition_index;
using local_models::carried_c4_name;
using local_models::export_agent_animations;
using local_models::local_models_dir;
using local_models::write_carried_c4;

namespace fs = std::filesystem;

namespace {

// A missing paint and a paint whose conversion fails both become JSON null.
nlohmann::json paint_value(const std::optional<records::LocalPaint>& paint) {
  if (!paint) return nullptr;
  auto value = records::to_value(*paint);
  return value ? std::move(*value) : nlohmann::json();
}

}  // namespace

// A null message marks the end of one download's progress; with no sink, nothing is sent.
void send_byte_progress(const ProgressSink& progress, const std::optional<ByteProgress>& message) {
  if (!progress) return;
  if (!message) {
    progress(nlohmann::json());
    return;
  }
  nlohmann::json object = nlohmann::json::object();
  object["received"] = message->received;
  // An unknown total is sent as null, for example {"received": 1024, "total": null}.
  object["total"] = message->total ? nlohmann::json(*message->total) : nlohmann::json();
  progress(object);
}

Result<fs::path> fetch_blob_with_progress(const FetchContext& context, std::string_view path) {
  bool sent = false;
  // The flag makes sure the closing null message goes out only after at least one progress report.
  auto file = open_server_blob(context.base_url, path, [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    sent = true;
    send_byte_progress(context.progress, ByteProgress{received, total});
  });
  if (sent) send_byte_progress(context.progress, std::nullopt);
  return file;
}

std::string server_agent_identity(const records::Origin& origin, const records::AgentRequest& request,
                                  const std::string& body, const std::optional<std::string>& gloves,
                                  const std::optional<std::string>& weapon,
                                  const std::map<std::string, std::string>& preset) {
  // The request as a record keeps "propId", "weaponDefinitionIndex", ... in that order, with
  // null for absent values; a value tree would sort them.
  std::string text = "[" + records::write_origin(origin) + ",[";
  (void)records::append_text(text, request);
  // The body, gloves, weapon and preset follow in fixed order; absent gloves or weapon are written
  // as null.
  text += ",";
  records::append_json(text, body);
  text += ",";
  records::append_json(text, gloves ? nlohmann::json(*gloves) : nlohmann::json());
  text += ",";
  records::append_json(text, weapon ? nlohmann::json(*weapon) : nlohmann::json());
  text += ",";
  records::append_json(text, nlohmann::json(preset));
  // Closes the inner array opened after the origin, then the outer one.
  text += "]]";
  return text;
}

Result<records::CacheEntry> build_server_agent_model(const fs::path& root, const std::string& key,
                                                     const ServerAgentInputs& inputs) {
  // inputs.components is dereferenced without a check, so it must be set.
  const records::Components& components = *inputs.components;
  return run_server_build_in(
      root, key, inputs.origin, [&](const fs::path& stage, records::CacheEntry& entry) -> Status {
        // The body goes through fetch_server_blob, while gloves and weapon go through
        // fetch_blob_with_progress.
        auto body = fetch_server_blob(inputs.fetch, inputs.body);
        if (!body) return fail(std::move(body.error()));
        std::optional<fs::path> gloves;
        if (inputs.gloves) {
          auto file = fetch_blob_with_progress(inputs.fetch, *inputs.gloves);
          if (!file) return fail(std::move(file.error()));
          gloves = std::move(*file);
        }
        std::optional<fs::path> weapon;
        // The C4 file lives in the stage only for the export and is removed after it; if the
        // removal fails, the whole build fails.
        const fs::path c4 = stage / "c4.glb";
        if (inputs.c4) {
          // A carried C4 takes the weapon's place; when both c4 and weapon are set, only the C4 is
          // used.
          if (auto written = write_carried_c4(c4); !written) return written;
          weapon = c4;
        } else if (inputs.weapon) {
          auto file = fetch_blob_with_progress(inputs.fetch, *inputs.weapon);
          if (!file) return fail(std::move(file.error()));
          weapon = std::move(*file);
        }
        auto clips = fetch_server_files(inputs.fetch, inputs.preset);
        if (!clips) return fail(std::move(clips.error()));
        auto animations = export_agent_animations(*body, gloves, weapon, glb::ClipFiles(clips->begin(), clips->end()),
                                                  stage / "model.glb");
        if (!animations) return fail(std::move(animations.error()));
        entry.result.animations = std::move(*animations);
        if (inputs.c4) {
          std::error_code error;
          fs::remove(c4, error);
          if (error) return fail("Не удалось завершить подготовку C4: " + error.message());
        }
        // The "weapon-" and "glove-" prefixes keep the two paint sets apart in the stage; both
        // calls are given entry.files.
        auto weapon_paint = fetch_server_paint_material(inputs.fetch, components.paints, inputs.weapon_definition,
                                                        inputs.weapon_paint, stage, "weapon-", entry.files);
        if (!weapon_paint) return fail(std::move(weapon_paint.error()));
        entry.result.paint = std::move(*weapon_paint);
        auto glove_paint = fetch_server_paint_material(inputs.fetch, components.paints, inputs.glove_definition,
                                                       inputs.glove_paint, stage, "glove-", entry.files);
        if (!glove_paint) return fail(std::move(glove_paint.error()));
        // The agent record keeps only the glove paint; the weapon paint is in entry.result.paint.
        entry.agent = records::AgentPaint{std::move(*glove_paint), std::nullopt};
        return {};
      });
}

Result<ServerAgentExport> prepare_server_agent(std::string_view base_url, const records::AgentRequest& request,
                                               const ProgressSink& progress) {
  // The asset-cache use is held until the function returns, so it covers both the index load and
  // the build.
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));
  auto loaded = load_server_components(base_url);
  if (!loaded) return fail(std::move(loaded.error()));
  const std::shared_ptr<const records::Components> index = std::move(*loaded);

  const auto agent = index->agents.find(request.prop_id);
  if (agent == index->agents.end()) return fail("Агент ещё не опубликован");
  // Zero means no weapon; a C4 is recognised by its definition index and needs no published model
  // or paint.
  const std::uint32_t weapon = request.weapon_definition_index.value_or(0);
  const bool c4 = weapon == c4_definition_index;
  // The paint indices are forced to 0 for no weapon, for a C4 and for no gloves: weapon 0 with
  // paint 44 gives weapon_paint 0.
  const std::uint32_t weapon_paint = (weapon == 0 || c4) ? 0 : request.weapon_paint_index.value_or(0);
  const std::uint32_t glove = request.glove_definition_index.value_or(0);
  const std::uint32_t glove_paint = glove == 0 ? 0 : request.glove_paint_index.value_or(0);

  std::optional<std::string> weapon_model;
  if (weapon != 0 && !c4) {
    // The weapon model is looked up by its definition and paint together.
    auto model_key = require_published_paint(index->appearances, weapon, weapon_paint);
    if (!model_key) return fail(std::move(model_key.error()));
    const auto found = index->weapons.find(*model_key);
    if (found == index->weapons.end()) return fail("Модель оружия ещё не опубликована");
    weapon_model = found->second;
  }
  std::optional<std::string> gloves;
  if (glove != 0) {
    const auto found = index->gloves.find(std::to_string(glove));
    if (found == index->gloves.end()) return fail("Модель перчаток ещё не опубликована");
    // Only the gloves' world model is used.
    gloves = found->second.world;
  }
  // With no weapon, or with a C4, the preset under "0" is used; otherwise the weapon's definition
  // index as text, such as "7".
  const auto preset = index->agent_presets.find((weapon == 0 || c4) ? "0" : std::to_string(weapon));
  if (preset == index->agent_presets.end()) return fail("Анимации выбранного оружия ещё не опубликованы");

  ServerAgentInputs inputs;
  // The origin records no weapon when weapon is 0, but does record the C4's definition index.
  inputs.origin = {std::string(base_url), index->revision,
                   weapon == 0 ? std::nullopt : std::optional<std::uint32_t>(weapon)};
  // A C4 has no weapon model, so the key names the carried C4 in its place.
  const std::optional<std::string> weapon_identity = c4 ? std::optional<std::string>(carried_c4_name) : weapon_model;
  const std::string key = server_cache_key_of_text(
      server_agent_kind,
      server_agent_identity(inputs.origin, request, agent->second.body, gloves, weapon_identity, preset->second));
  // The build root is resolved only after every lookup has passed, so an unpublished agent,
  // weapon, gloves or preset fails first.
  auto root = local_models_dir();
  if (!root) return fail(std::move(root.error()));

  inputs.fetch = {std::string(base_url), progress};
  inputs.body = agent->second.body;
  inputs.gloves = gloves;
  inputs.c4 = c4;
  inputs.weapon = weapon_model;
  inputs.preset = preset->second;
  // A raw pointer into index, which stays alive until the build returns.
  inputs.components = index.get();
  inputs.weapon_definition = weapon;
  inputs.weapon_paint = weapon_paint;
  inputs.glove_definition = glove;
  inputs.glove_paint = glove_paint;
  auto entry = build_server_agent_model(*root, key, inputs);
  if (!entry) return fail(std::move(entry.error()));

  // The glove paint comes from entry.agent and the weapon paint from entry.result.paint; each
  // becomes null when absent.
  return ServerAgentExport{
      std::move(entry->result.animations), paint_value(entry->agent ? entry->agent->glove_paint : std::nullopt),
      std::move(entry->result.key), std::move(entry->result.model), paint_value(entry->result.paint)};
}

}  // namespace velmora::server_models
