/*
 * Publishes locally built models as an asset server tree. Each item is built into a work cache
 * inside the output folder, its files are copied into content-addressed blobs, and a paint package
 * is written for each finish. The Exports helper then runs the exporter directly for agents,
 * gloves, rigged weapons, viewmodels and clips, numbering scratch files and storing each output as
 * a blob. All results collect in one PublishedComponents index, which is serialized to
 * "v2/components.json" only after every blob and package it names has been written. The work cache
 * is deleted by WorkCache's destructor on every return.
 */
#include "server_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include <optional>

#include "data_tables/animation_tables.h"
#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"
#include "local_models/agent_library.h"
#include "local_models/arms_export.h"
#include "local_models/exporter.h"
#include "local_models/model_extraction.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/unique_fd.h"
#include "records/json.h"
#include "records/json_atomic.h"
#include "records/published_components.h"
#include "records/value_helpers.h"
#include "remote_assets/sha256.h"
#include "steam/steam.h"

namespace velmora::tools {

using local_models::armature_arguments;
using local_models::build_local_model;
using local_models::clip_arguments;
using local_models::export_agent_model;
using local_models::export_model_static;
using local_models::export_weapon_model_rigged;
using local_models::prepare_exporter_dir;
using local_models::read_agent_animation_library;
using local_models::run_cli_export;
using model_cache::archive_stamp;
using model_cache::cache_key_dir;
using model_cache::load_cache_entry;
using model_cache::stamp_hex;
using records::model_result_to_json;
using records::write_compact_json_atomic;
using records::write_json_atomic;
using remote_assets::sha256_of_fd;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace fs = std::filesystem;

namespace {

// Scratch folder created inside the canonical output folder, so builds and exports get absolute
// paths; it is emptied at the start and removed on exit.
constexpr const char* work_cache_name = ".server-tree-work";
constexpr const char* base_material_notice = "Показан базовый материал модели.";

// Removes the work cache on every exit.
struct WorkCache {
  fs::path path;
  // Errors are ignored so the destructor cannot throw, even while a failure result is being
  // returned.
  ~WorkCache() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string lower(std::string text) {
  // The lambda takes unsigned char because passing a negative char to std::tolower is undefined
  // behaviour.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Copies the file into "v1/blobs" under its digest; the blob path.
Result<std::string> store_blob(const fs::path& out, const fs::path& file) {
  // O_CLOEXEC keeps this descriptor from leaking into any child process started while it is open.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail("cannot read " + file.string());
  auto digest = sha256_of_fd(fd.get());
  if (!digest) return fail("cannot read " + file.string());
  // A blob name is the content digest plus the lowercased extension without its dot: "Model.GLB"
  // with digest d becomes "d.glb", and the function returns "v1/blobs/d.glb".
  const std::string extension = lower(file.extension().string().substr(1));
  const std::string name = *digest + "." + extension;
  const fs::path blobs = out / "v1" / "blobs";
  std::error_code error;
  fs::create_directories(blobs, error);
  // Blobs are content-addressed, so an existing file with that name already holds the same bytes;
  // identical outputs from different items are stored once.
  if (!fs::exists(blobs / name)) fs::copy_file(file, blobs / name, error);
  if (error) return fail("cannot store " + file.string() + ": " + error.message());
  return "v1/blobs/" + name;
}

// Builds one item with the program's local build into the work cache, then reads back the cache
// entry that build wrote. A paint index of 0 leaves the request without a paint.
Result<records::CacheEntry> build_item(const fs::path& work, const TreeItem& item) {
  records::LocalModelRequest request;
  request.definition_index = item.definition_index;
  if (item.paint_index != 0) request.paint_index = item.paint_index;
  auto built = build_local_model(work, request);
  if (!built) return fail(std::move(built.error()));
  // A paint error fails the item even though the base model built, so a requested finish is never
  // published as the plain model.
  if (built->paint_error) return fail("paint " + std::to_string(item.paint_index) + ": " + *built->paint_error);
  auto folder = cache_key_dir(work, built->key);
  if (!folder) return fail(std::move(folder.error()));
  return load_cache_entry(*folder, built->key);
}

// The program's own export steps against the installation, each output stored as a blob.
struct Exports {
  fs::path out;
  fs::path folder;  // scratch files, inside the work cache
  fs::path cli;
  fs::path archive;
  // Numbers the scratch files; it advances on failed exports too, so no name is reused within a
  // run.
  std::size_t count = 0;

  // The callable receives the scratch path and must write its export there. Its error is passed on
  // unchanged; otherwise the file is stored and the blob path is returned.
  template <class Export>
  Result<std::string> blob(Export&& export_to) {
    const fs::path file = folder / ("export-" + std::to_string(count++) + ".glb");
    if (auto exported = export_to(file); !exported) return fail(std::move(exported.error()));
    return store_blob(out, file);
  }

  Result<std::string> clip(const std::string& resource) {
    return blob([&](const fs::path& file) { return run_cli_export(cli, archive, resource, file, clip_arguments()); });
  }

  // Like the local builds: every clip but idle may fail and is then left out.
  Result<std::map<std::string, std::string>> clips(const std::map<std::string, std::string>& resources) {
    std::map<std::string, std::string> blobs;
    for (const auto& [name, resource] : resources) {
      auto stored = clip(resource);
      // Only a failing idle clip aborts. Other failures drop that name from the map, so callers
      // that need another clip must check for it themselves.
      if (!stored && name == "idle") return fail(name + ": " + stored.error());
      if (stored) blobs[name] = *stored;
    }
    return blobs;
  }
};

Result<nlohmann::json> publish_viewmodel(Exports& exports, const data_tables::ViewModelDefinition& definition,
                                         bool legacy) {
  // The arms export passes the glb format flag followed by the shared armature arguments.
  std::vector<std::string> arms_arguments = {"--gltf_export_format", "glb"};
  arms_arguments.insert(arms_arguments.end(), armature_arguments().begin(), armature_arguments().end());
  auto arms = exports.blob([&](const fs::path& file) {
    return run_cli_export(exports.cli, exports.archive, definition.arms, file, arms_arguments);
  });
  if (!arms) return fail(std::move(arms.error()));
  auto gloves = exports.blob([&](const fs::path& file) {
    return export_model_static(exports.cli, exports.archive, definition.default_gloves, file, "viewmodel");
  });
  if (!gloves) return fail(std::move(gloves.error()));
  // A legacy finish uses the legacy clip set only when the definition has one; otherwise the
  // regular set is used.
  const data_tables::ViewModelClips& set =
      legacy && definition.legacy_clips ? *definition.legacy_clips : definition.clips;
  // Idle and inspect are always requested; draw and reload only when the set names them.
  std::map<std::string, std::string> resources = {{"idle", set.idle}, {"inspect", set.inspect}};
  if (set.draw) resources["draw"] = *set.draw;
  if (set.reload) resources["reload"] = *set.reload;
  auto clips = exports.clips(resources);
  if (!clips) return fail(std::move(clips.error()));
  // clips insists only on idle, so the inspect requirement is checked here.
  if (!clips->contains("inspect")) return fail("inspect clip failed");
  return nlohmann::json{{"arms", *arms},
                        {"defaultGloves", *gloves},
                        {"clips", *clips},
                        {"cameraPosition", definition.camera_position},
                        {"cameraTarget", definition.camera_target},
                        {"cameraFov", definition.camera_fov}};
}

// Agents, gloves, rigged weapons, viewmodels, agent presets and library clips.
Status publish_agent_parts(Exports& exports, const TreeOptions& options, const std::vector<TreeItem>& items,
                           records::PublishedComponents& index) {
  // All four tables are loaded before any export runs, so a missing table fails before any
  // exporter work is done.
  auto item_index = data_tables::load_item_index();
  if (!item_index) return fail(std::move(item_index.error()));
  auto models = data_tables::load_model_index();
  if (!models) return fail(std::move(models.error()));
  auto viewmodels = data_tables::load_animation_index();
  if (!viewmodels) return fail(std::move(viewmodels.error()));
  auto agent_clips = data_tables::load_agent_animation_index();
  if (!agent_clips) return fail(std::move(agent_clips.error()));
  const auto& paint_kits = data_tables::paint_kit_table();

  for (const std::string& agent : options.agents) {
    const auto found = item_index->find(agent);
    if (found == item_index->end()) return fail("no agent " + agent);
    auto body = exports.blob([&](const fs::path& file) {
      return export_agent_model(exports.cli, exports.archive, found->second.resource, file,
                                "thirdperson_body,thirdperson_default_gloves");
    });
    if (!body) return fail(agent + ": " + body.error());
    index.agents[agent] = {{"body", *body}};
  }
  for (const std::uint32_t glove : options.gloves) {
    const auto model = models->find(glove);
    if (model == models->end()) return fail("no gloves " + std::to_string(glove));
    auto viewmodel = exports.blob([&](const fs::path& file) {
      return export_model_static(exports.cli, exports.archive, model->second, file, "viewmodel");
    });
    auto world = exports.blob([&](const fs::path& file) {
      return export_model_static(exports.cli, exports.archive, model->second, file, "worldmodel");
    });
    // Both exports run before this check, and a failure of either reports only the glove index.
    if (!viewmodel || !world) return fail("gloves " + std::to_string(glove));
    index.gloves[std::to_string(glove)] = {{"viewmodel", *viewmodel}, {"world", *world}};
  }

  // Default agent clips are published under preset key "0"; weapon-specific presets below use the
  // definition index as their key.
  auto presets = exports.clips(agent_clips->default_clips);
  if (!presets) return fail(std::move(presets.error()));
  index.agent_presets["0"] = *presets;
  for (const TreeItem& item : items) {
    const bool legacy = data_tables::paint_is_legacy(
        paint_kits, item.paint_index == 0 ? std::nullopt : std::optional<std::uint32_t>(item.paint_index));
    // Uses the same key scheme as index.models: the definition index with "-1" for a legacy finish
    // and "-0" otherwise, so definition 7 with a legacy paint gives "7-1".
    const std::string model_key = std::to_string(item.definition_index) + (legacy ? "-1" : "-0");
    const auto model = models->find(item.definition_index);
    if (model == models->end()) return fail("no model " + std::to_string(item.definition_index));
    const std::optional<std::uint32_t> paint =
        item.paint_index == 0 ? std::nullopt : std::optional<std::uint32_t>(item.paint_index);
    // Each model key is exported once. When several items share a definition and legacy flag, only
    // the first item's paint reaches the rigged export.
    if (!index.weapons.contains(model_key)) {
      auto weapon = exports.blob([&](const fs::path& file) {
        return export_weapon_model_rigged(exports.cli, exports.archive, model->second, file, item.definition_index,
                                          paint);
      });
      if (!weapon) return fail(model_key + ": " + weapon.error());
      index.weapons[model_key] = *weapon;
    }
    const auto definition = viewmodels->find(item.definition_index);
    // A viewmodel is published only for definitions that the animation index lists; other
    // definitions are skipped without error.
    if (definition != viewmodels->end() && !index.viewmodels.contains(model_key)) {
      auto viewmodel = publish_viewmodel(exports, definition->second, legacy);
      if (!viewmodel) return fail(model_key + ": " + viewmodel.error());
      index.viewmodels[model_key] = *viewmodel;
    }
    const std::string weapon_key = std::to_string(item.definition_index);
    const auto weapon_clips = agent_clips->weapons.find(item.definition_index);
    // Presets are keyed by definition index and exported once per definition, whatever the item's
    // paint.
    if (weapon_clips != agent_clips->weapons.end() && !index.agent_presets.contains(weapon_key)) {
      auto clips = exports.clips(weapon_clips->second);
      if (!clips) return fail(weapon_key + ": " + clips.error());
      index.agent_presets[weapon_key] = *clips;
    }
  }

  auto library = read_agent_animation_library(exports.archive);
  if (!library) return fail(std::move(library.error()));
  for (const records::AgentClip& clip : library->clips) {
    const auto slash = clip.path.rfind('/');
    // Keeps only clips directly in clip_folder. With the default folder, ".../rifle_ak/a.vnmclip"
    // qualifies, while ".../rifle_ak/sub/b.vnmclip" and a path with no slash do not.
    if (slash == std::string::npos || clip.path.substr(0, slash) != options.clip_folder) continue;
    // Exports the non-additive variant when the library names one. The index is keyed by clip id,
    // with the weapon list stored alongside.
    auto stored = exports.clip(clip.non_additive_path.value_or(clip.path));
    if (!stored) return fail(clip.path + ": " + stored.error());
    index.agent_clips[clip.id] = *stored;
    index.agent_clip_weapons[clip.id] = clip.weapon_definition_indexes;
  }
  return {};
}

}  // namespace

Status write_server_tree(const TreeOptions& options) {
  std::vector<TreeItem> items = options.items;
  // An empty item list means the two defaults: definition 7 unpainted and definition 7 with paint
  // 282.
  if (items.empty()) items = {{7, 0}, {7, 282}};
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  if (!stamp) return fail(std::move(stamp.error()));
  // Without --revision, the archive stamp in hex becomes the revision, so paint package paths
  // change whenever the installation's stamp changes.
  const std::string revision = options.revision ? *options.revision : stamp_hex(stamp->stamp);

  std::error_code error;
  fs::create_directories(options.out, error);
  if (error) return fail("cannot create " + options.out.string() + ": " + error.message());
  // The builds and the decompiler get absolute paths, as the program's own export modes do.
  const fs::path out = fs::canonical(options.out, error);
  if (error) return fail("cannot resolve " + options.out.string() + ": " + error.message());
  // WorkCache is constructed before the clearing. A leftover cache from an earlier run is wiped,
  // and this one is removed on any later return.
  WorkCache work{out / work_cache_name};
  fs::remove_all(work.path, error);
  fs::create_directories(work.path, error);
  if (error) return fail("cannot create " + work.path.string() + ": " + error.message());

  records::PublishedComponents index;
  index.version = 2;
  index.revision = revision;
  const auto& paint_kits = data_tables::paint_kit_table();
  std::optional<std::string> first_model;
  for (const TreeItem& item : items) {
    auto entry = build_item(work.path, item);
    if (!entry)
      return fail(std::to_string(item.definition_index) + "-" + std::to_string(item.paint_index) + ": " +
                  entry.error());
    // The built files live in the entry's key folder within the work cache; entry->files holds
    // names relative to it.
    const fs::path folder = work.path / entry->result.key;
    const bool legacy = data_tables::paint_is_legacy(
        paint_kits, item.paint_index == 0 ? std::nullopt : std::optional<std::uint32_t>(item.paint_index));
    auto model = store_blob(out, folder / entry->files.at("model"));
    if (!model) return fail(std::move(model.error()));
    // items is never empty, and each pass either returns or stores a model, so first_model is
    // always set by the time the prop uses it.
    if (!first_model) first_model = *model;
    index.models[std::to_string(item.definition_index) + (legacy ? "-1" : "-0")] = *model;

    // Appearance and paint keys keep the paint index itself, such as "7-282". Model keys fold it
    // to the legacy flag, so several finishes share one model blob.
    const std::string key = std::to_string(item.definition_index) + "-" + std::to_string(item.paint_index);
    nlohmann::json appearance = {{"legacy", legacy}};
    if (entry->result.paint) {
      nlohmann::json files = nlohmann::json::object();
      for (const auto& [asset, file] : entry->files) {
        // Skips the asset named as the result's model, since that file is already published as a
        // model blob.
        if (asset == entry->result.model) continue;
        auto blob = store_blob(out, folder / file);
        if (!blob) return fail(std::move(blob.error()));
        files[asset] = *blob;
      }
      // The package path includes the revision, such as "v2/paint/<revision>/7-282.json". It holds
      // the stored files and the "paint" part of the result JSON.
      const std::string package = "v2/paint/" + revision + "/" + key + ".json";
      nlohmann::json document = {{"files", files}, {"paint", model_result_to_json(entry->result)["paint"]}};
      if (auto written = write_json_atomic(out / package, document); !written) return written;
      index.paints[key] = package;
      appearance["paint"] = package;
    }
    index.appearances[key] = appearance;
  }
  // Scratch outputs of the direct exports go in "parts" inside the work cache, so they disappear
  // with it. cli stays empty until the exporter directory is prepared.
  Exports exports{out, work.path / "parts", {}, stamp->archive};
  fs::create_directories(exports.folder, error);
  if (error) return fail("cannot create " + exports.folder.string() + ": " + error.message());
  auto cli = prepare_exporter_dir(work.path);
  if (!cli) return fail(std::move(cli.error()));
  exports.cli = *cli;
  if (auto published = publish_agent_parts(exports, options, items, index); !published) return published;

  // The prop reuses the first item's model blob, with animations and source material set to null.
  index.props[options.prop_id] = {{"animations", nullptr},
                                  {"materialNotice", base_material_notice},
                                  {"model", *first_model},
                                  {"sourceMaterial", nullptr}};

  // The status file and the compact components manifest are written last, after every blob and
  // package the manifest refers to.
  if (auto status = write_json_atomic(out / "v1" / "status.json", {{"version", 1}}); !status) return status;
  std::string text;
  records::write_components_manifest(text, index);
  return write_compact_json_atomic(out / "v2" / "components.json", text);
}

}  // namespace velmora::tools
