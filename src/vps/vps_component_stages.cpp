/*
 * Fills each section of the components index from its source by building only entries that are
 * absent or damaged. keep_published first drops any damaged entry, so the index never keeps a
 * broken one while its rebuild is pending. settle then stores a successful build or files its
 * message in report.errors, and publishes either way. A failed build never stops a stage; only a
 * failed publish, library write or table load does. Side sections, paints beside appearances and
 * agent_clip_weapons beside agent_clips, are erased and refilled together with their main entries.
 */
#include "vps/vps_component_stages.h"

#include <algorithm>

#include "data_tables/animation_tables.h"
#include "data_tables/embedded.h"
#include "records/json.h"
#include "records/json_atomic.h"
#include "records/record_io.h"
#include "vps/vps_component_builders.h"
#include "vps/vps_paint_packages.h"

namespace velmora::vps {

using records::write_compact_json_atomic;

namespace {

// Section key of a model variant; definition 7, legacy, gives "7-1".
std::string variant_key(std::uint32_t definition, bool legacy) {
  return std::to_string(definition) + "-" + (legacy ? "1" : "0");
}

// A builder's outcome goes into its section or, as its message, into the report; then publish.
template <class Value, class Store>
Status settle(ComponentContext& context, const std::string& report_key, Result<Value> built, Store&& store) {
  // A failed build leaves the section without the entry and records its message under report_key;
  // publishing runs either way, and only its error is returned.
  if (built)
    store(std::move(*built));
  else
    context.report.errors[report_key] = std::move(built.error());
  return publish_components(context, false);
}

// Whether the section's entry under key may stay: present, and every file it names intact. A
// damaged entry leaves the section, so the index never names a missing or altered file, even when
// its rebuild fails.
template <class Section>
bool keep_published(ComponentContext& context, Section& section, const std::string& key) {
  const auto found = section.find(key);
  if (found == section.end()) return false;
  // The value is converted to JSON so one recursive check serves strings, maps and objects; a
  // damaged entry is erased before any rebuild.
  if (published_files_intact(context, nlohmann::json(found->second))) return true;
  section.erase(found);
  return false;
}

}  // namespace

Status run_models_stage(ComponentContext& context, const StageSources& sources) {
  // variants maps (definition, legacy) to the paint index for that model; a definition with no
  // model path is skipped.
  for (const auto& [variant, paint] : sources.variants) {
    const auto [definition, legacy] = variant;
    const std::string key = variant_key(definition, legacy);
    const auto model = sources.models.find(definition);
    if (model == sources.models.end()) continue;
    const std::string& path = model->second;
    if (!keep_published(context, context.index.models, key)) {
      auto built = build_model_blob(context, path, definition, paint, false);
      if (auto published = settle(context, "model/" + key, std::move(built),
                                  [&](std::string blob) { context.index.models[key] = std::move(blob); });
          !published)
        return published;
    }
    // Only paths under weapons/models/ also get a rigged model, under weapons with the same key.
    if (path.size() >= 15 && path.starts_with("weapons/models/") &&
        !keep_published(context, context.index.weapons, key)) {
      auto built = build_model_blob(context, path, definition, paint, true);
      if (auto published = settle(context, "weapon/" + key, std::move(built),
                                  [&](std::string blob) { context.index.weapons[key] = std::move(blob); });
          !published)
        return published;
    }
  }
  return {};
}

Status run_gloves_stage(ComponentContext& context, const StageSources& sources) {
  for (const auto& [definition, path] : sources.models) {
    if (!is_glove_model_path(path)) continue;
    const std::string key = std::to_string(definition);
    if (keep_published(context, context.index.gloves, key)) continue;
    if (auto published = settle(context, "glove/" + key, build_glove_component(context, path),
                                [&](nlohmann::json value) { context.index.gloves[key] = std::move(value); });
        !published)
      return published;
  }
  return {};
}

Status run_paints_stage(ComponentContext& context, const StageSources& sources, std::uint64_t part,
                        std::uint64_t parts) {
  std::uint64_t position = 0;
  for (const auto& [definition, paint] : sources.catalog) {
    // position counts every catalog entry, so the call takes each parts-th entry from part on;
    // parts 3, part 1 takes entries 1, 4, 7, and calls with part 0 to parts-1 together cover the
    // catalogue once.
    if (position++ % parts != part) continue;
    const std::string key = std::to_string(definition) + "-" + std::to_string(paint);
    // Read before keep_published may erase a damaged appearance, so the matching paints entry is
    // dropped too and the two sections stay in step.
    const bool published = context.index.appearances.contains(key);
    if (keep_published(context, context.index.appearances, key)) continue;
    if (published) context.index.paints.erase(key);
    const bool legacy = paint_kit_legacy(sources.paint_kits, paint);
    // Paint 0 is the plain finish: no package is built, its appearance is never legacy and is
    // published directly.
    if (paint == 0) {
      context.index.appearances[key] = nlohmann::json{{"legacy", false}};
      if (auto published = publish_components(context, false); !published) return published;
      continue;
    }
    if (auto published =
            settle(context, "paint/" + key, build_paint_package(context, definition, paint),
                   [&](std::string package) {
                     context.index.paints[key] = package;
                     context.index.appearances[key] = nlohmann::json{{"legacy", legacy}, {"paint", std::move(package)}};
                   });
        !published)
      return published;
  }
  return {};
}

Status run_viewmodels_stage(ComponentContext& context, const StageSources& sources) {
  // A load failure ends the stage before any entry is touched.
  auto definitions = data_tables::load_animation_index();
  if (!definitions) return fail(std::move(definitions.error()));
  for (const auto& [definition_index, definition] : *definitions) {
    // Both variants of each definition are tried, but only those present in variants, whose paint
    // index the rigged weapon uses.
    for (bool legacy : {false, true}) {
      const auto variant = sources.variants.find({definition_index, legacy});
      if (variant == sources.variants.end()) continue;
      const std::string key = variant_key(definition_index, legacy);
      if (keep_published(context, context.index.viewmodels, key)) continue;
      auto built = build_viewmodel_component(context, definition, definition_index, variant->second, legacy);
      if (auto published = settle(context, "viewmodel/" + key, std::move(built),
                                  [&](nlohmann::json value) { context.index.viewmodels[key] = std::move(value); });
          !published)
        return published;
    }
  }
  return {};
}

Status run_agents_stage(ComponentContext& context, const data_tables::ItemIndex& items) {
  for (const auto& [key, definition] : items) {
    if (!is_agent_item_key(key)) continue;
    const auto existing = context.index.agents.find(key);
    // current is read before keep_published, which may erase the entry; an intact entry with
    // another eyeMaterials value is rebuilt as well as a damaged one.
    const bool current = existing != context.index.agents.end() && agent_entry_current(existing->second);
    if (keep_published(context, context.index.agents, key) && current) continue;
    if (auto published =
            settle(context, "agent/" + key, build_agent_body_blob(context, definition.resource),
                   [&](std::string body) {
                     context.index.agents[key] = nlohmann::json{{"body", std::move(body)}, {"eyeMaterials", 2}};
                   });
        !published)
      return published;
  }
  return {};
}

Status run_agent_presets_stage(ComponentContext& context) {
  auto document = records::parse_json(data_tables::table_text(data_tables::Table::agent_animation_index));
  if (!document) return fail(std::move(document.error()));
  std::map<std::string, nlohmann::json> presets;
  if (document->is_object()) {
    // The default clips become preset "0"; emplace keeps that key, so a weapon preset named "0"
    // never replaces it.
    if (const auto found = document->find("default"); found != document->end()) presets["0"] = *found;
    if (const auto weapons = document->find("weapons"); weapons != document->end() && weapons->is_object())
      for (const auto& [name, value] : weapons->items()) presets.emplace(name, value);
  }
  // Without a default there is still preset "0" with null clips, which builds nothing and so gets
  // no entry.
  if (!presets.contains("0")) presets["0"] = nullptr;
  for (const auto& [preset, clips] : presets) {
    if (keep_published(context, context.index.agent_presets, preset)) continue;
    std::map<std::string, std::string> built;
    if (clips.is_object()) {
      for (const auto& [name, path] : clips.items()) {
        // Non-string paths are skipped silently; each failed clip is reported alone and the others
        // still build.
        if (!path.is_string()) continue;
        auto blob = build_clip_blob(context, path.get<std::string>());
        if (blob)
          built[name] = std::move(*blob);
        else
          context.report.errors["agent-preset/" + preset + "/" + name] = std::move(blob.error());
      }
    }
    // A preset enters the section only if its idle clip built; publishing runs either way.
    if (built.contains("idle")) context.index.agent_presets[preset] = std::move(built);
    if (auto published = publish_components(context, false); !published) return published;
  }
  return {};
}

Status run_props_stage(ComponentContext& context, const data_tables::ItemIndex& items, bool pets_only) {
  for (const auto& [key, definition] : items) {
    if (!is_prop_item_key(key) || (pets_only && !is_pet_item_key(key))) continue;
    const auto existing = context.index.props.find(key);
    const bool current = existing != context.index.props.end() && prop_entry_current(definition, existing->second);
    // As for agents, an intact entry recorded with a different material is rebuilt.
    if (keep_published(context, context.index.props, key) && current) continue;
    if (auto published = settle(context, "prop/" + key, build_prop_component(context, key, definition),
                                [&](nlohmann::json value) { context.index.props[key] = std::move(value); });
        !published)
      return published;
  }
  return {};
}

Status run_animations_stage(ComponentContext& context, const StageSources& sources) {
  auto library = context.load_library(context.archive, context.stamp);
  if (!library) return fail(std::move(library.error()));
  const std::string path = "v2/library/" + context.index.revision + ".json";
  auto text = records::write_text(*library);
  if (!text) return fail(std::move(text.error()));
  // The library is written whole under the revision name before any clip builds, so agent_library
  // names an existing file even if clips fail.
  if (auto written = write_compact_json_atomic(context.output / path, *text); !written) return written;
  context.index.agent_library = path;
  for (const auto& clip : library->clips) {
    const bool published = context.index.agent_clips.contains(clip.id);
    // published is read first so a damaged clip loses its weapon list along with its entry.
    if (keep_published(context, context.index.agent_clips, clip.id)) continue;
    if (published) context.index.agent_clip_weapons.erase(clip.id);
    // The clip's non-additive path is preferred when it has one.
    auto built = build_clip_blob(context, clip.non_additive_path.value_or(clip.path));
    if (auto published =
            settle(context, "agent-clip/" + clip.id, std::move(built),
                   [&](std::string blob) {
                     context.index.agent_clips[clip.id] = std::move(blob);
                     std::vector<std::uint32_t> weapons;
                     // Keeps only definitions that have a model path, in ascending definition
                     // order, whatever order the clip lists them in.
                     for (const auto& [definition, model] : sources.models)
                       if (std::find(clip.weapon_definition_indexes.begin(), clip.weapon_definition_indexes.end(),
                                     definition) != clip.weapon_definition_indexes.end())
                         weapons.push_back(definition);
                     context.index.agent_clip_weapons[clip.id] = std::move(weapons);
                   });
        !published)
      return published;
  }
  return {};
}

}  // namespace velmora::vps
