/*
 * Builds the single pieces of the components index: model, clip, glove, viewmodel, agent body and
 * prop components. Each build exports a game resource into one work file and stores it as a
 * content-named blob under the output's v1 folder. Shared pieces go through a memo that maps a
 * build key to a blob path or to a whole prop component. A memo entry is trusted only while the
 * blob it names is intact, and each new entry rewrites the whole memo file. Every build first
 * resets the same work folder, and checked_blobs caches per context which blob paths were found
 * intact.
 */
#include "vps/vps_component_builders.h"

#include <cstdio>
#include <mutex>

#include "local_models/exporter.h"
#include "local_models/eye_textures.h"
#include "local_models/model_extraction.h"
#include "model_cache/model_cache.h"
#include "records/json.h"
#include "vps/vps_documents.h"
#include "vps/vps_store.h"

namespace velmora::vps {

using local_models::armature_arguments;
using local_models::export_model_glb;
using local_models::export_pet_animations;
using local_models::export_weapon_model;
using local_models::export_weapon_model_rigged;
using local_models::extract_eye_textures;
using local_models::run_cli_export;
using model_cache::read_file_limited;

namespace fs = std::filesystem;

namespace {

// Mesh filter passed to every agent body export; the same list serves all agents, so the memo key
// names only the resource.
constexpr const char* agent_body_meshes = "thirdperson_body,thirdperson_default_gloves";

// Prefix, relative to the output folder, of paint package documents; only strings under it are
// opened by published_files_intact.
constexpr std::string_view package_prefix = "v2/paint/";

// Reading a paint package only to check the files it names; packages are small.
constexpr std::size_t package_read_limit = 16 * 1024 * 1024;

// Copies the value out under a shared lock, so the caller keeps it after the lock drops while
// other threads record entries.
std::optional<nlohmann::json> memo_value(const ComponentContext& context, const std::string& key) {
  std::shared_lock hold(context.memo.guard);
  const auto found = context.memo.entries.find(key);
  if (found == context.memo.entries.end()) return std::nullopt;
  return *found;
}

// The memo-backed pipeline of the blob builders: lookup, export into the work file, store, record.
template <class Export>
Result<std::string> memo_blob_build(ComponentContext& context, const std::string& key, Export&& export_into) {
  // A memo hit whose blob is still intact returns before the work folder is touched; a stale or
  // damaged one falls through to a rebuild that overwrites the key.
  if (auto found = memo_blob(context, key)) return *found;
  auto work = reset_component_work(context);
  if (!work) return fail(std::move(work.error()));
  if (auto exported = export_into(*work); !exported) return fail(std::move(exported.error()));
  auto blob = store_component_blob(context, *work);
  if (!blob) return fail(std::move(blob.error()));
  // The blob stays stored if writing the memo fails, and the failure is returned instead of the
  // path.
  if (auto recorded = record_component_memo(context, key, *blob); !recorded) return fail(std::move(recorded.error()));
  return blob;
}

// JSON numbers cannot hold NaN or infinity, so each such component becomes null; for example {0,
// NaN, 1.5} gives [0.0, null, 1.5].
nlohmann::json camera_vector(const std::array<float, 3>& values) {
  nlohmann::json array = nlohmann::json::array();
  for (float value : values)
    array.push_back(std::isfinite(value) ? nlohmann::json(static_cast<double>(value)) : nullptr);
  return array;
}

}  // namespace

Result<fs::path> reset_component_work(const ComponentContext& context) {
  std::error_code error;
  // symlink_status looks at the entry itself, so a link at the work path is seen as a link and not
  // followed.
  const auto status = fs::symlink_status(context.work, error);
  if (fs::is_symlink(status))
    fs::remove(context.work, error);  // the link only; whatever it points at stays
  else if (fs::exists(status))
    fs::remove_all(context.work, error);
  // One error code serves the status call and the removal, so a failure of either stops here.
  if (error) return fail(component_prepare_error(error));
  // create_directory returns false without an error when the folder already exists, meaning
  // something recreated it after the removal; that becomes a file_exists error instead of reusing
  // the folder.
  if (!fs::create_directory(context.work, error) || error)
    return fail(component_prepare_error(error ? error : std::make_error_code(std::errc::file_exists)));
  return context.work / "model.glb";
}

Result<std::string> store_component_blob(ComponentContext& context, const fs::path& file) {
  auto name = store_blob(context.output / "v1", file);
  if (!name) return fail(std::move(name.error()));
  std::string path = std::string(blob_prefix) + *name;
  // The file was just written, so it is cached as intact and later checks of this path skip the
  // store lookup.
  context.checked_blobs[path] = true;
  return path;
}

bool component_blob_intact(ComponentContext& context, const nlohmann::json& value) {
  // Only strings under blob_prefix can be blobs; anything else counts as not intact, which makes
  // memo and published checks rebuild.
  if (!value.is_string()) return false;
  const std::string& path = value.get_ref<const std::string&>();
  if (!path.starts_with(blob_prefix)) return false;
  // Both answers are cached per path, so a blob is checked at most once per context; a false
  // result stays until store_component_blob stores that path again.
  if (const auto known = context.checked_blobs.find(path); known != context.checked_blobs.end()) return known->second;
  const bool intact = stored_blob_intact(context.output / "v1", std::string_view(path).substr(blob_prefix.size()));
  context.checked_blobs.emplace(path, intact);
  return intact;
}

bool published_files_intact(ComponentContext& context, const nlohmann::json& entry) {
  // Arrays and objects are walked recursively; one bad file anywhere makes the whole entry not
  // intact.
  if (entry.is_structured()) {
    for (const auto& item : entry)
      if (!published_files_intact(context, item)) return false;
    return true;
  }
  // Numbers, booleans and null name no file and never fail the check.
  if (!entry.is_string()) return true;
  const std::string& path = entry.get_ref<const std::string&>();
  if (path.starts_with(blob_prefix)) return component_blob_intact(context, entry);
  // Other strings, and any path holding "..", are not opened and count as intact; only paint
  // package documents are read and followed.
  if (!path.starts_with(package_prefix) || path.find("..") != std::string::npos) return true;
  auto text = read_file_limited(context.output / path, package_read_limit);
  // A package that cannot be read, is not a JSON object or has no "files" object counts as
  // damaged.
  if (!text) return false;
  auto package = records::parse_json(*text);
  if (!package || !package->is_object()) return false;
  const auto files = package->find("files");
  if (files == package->end() || !files->is_object()) return false;
  // Every value of "files" must be an intact blob path; the keys themselves are not checked.
  for (const auto& blob : *files)
    if (!component_blob_intact(context, blob)) return false;
  return true;
}

Status record_component_memo(ComponentContext& context, const std::string& key, nlohmann::json value) {
  {
    // The exclusive lock covers only the insertion; serializing and writing happen under a shared
    // lock, so memo readers can go on meanwhile.
    std::unique_lock hold(context.memo.guard);
    context.memo.entries[key] = std::move(value);
  }
  std::shared_lock hold(context.memo.guard);
  // The whole map is serialized and replaces the memo file.
  const std::string text = records::write_json(context.memo.entries);
  const DocumentWrite memo[] = {{context.output / component_memo_file, text}};
  return replace_documents(memo);
}

std::optional<std::string> memo_blob(ComponentContext& context, const std::string& key) {
  auto value = memo_value(context, key);
  // An entry that is not a string, or names a damaged or missing blob, is treated as absent, so
  // the caller rebuilds and overwrites it.
  if (!value || !component_blob_intact(context, *value)) return std::nullopt;
  return value->get<std::string>();
}

std::optional<nlohmann::json> memo_prop(ComponentContext& context, const std::string& key) {
  auto value = memo_value(context, key);
  // Only the "model" blob is checked; the other fields are returned as they were recorded.
  if (!value || !value->is_object()) return std::nullopt;
  const auto model = value->find("model");
  if (model == value->end() || !component_blob_intact(context, *model)) return std::nullopt;
  return value;
}

Result<std::string> build_geometry_blob(ComponentContext& context, std::string_view resource,
                                        const std::optional<std::string>& mesh_list) {
  // For resource "r" with mesh list "viewmodel" the key is "geometry/r/viewmodel"; no mesh list
  // and an empty one share the key "geometry/r/".
  const std::string key = "geometry/" + std::string(resource) + "/" + mesh_list.value_or("");
  return memo_blob_build(context, key, [&](const fs::path& work) -> Status {
    auto exported = export_model_glb(context.exporter, context.archive, resource, work, mesh_list, std::nullopt,
                                     armature_arguments());
    if (!exported) return fail(std::move(exported.error()));
    return {};
  });
}

Result<std::string> build_agent_body_blob(ComponentContext& context, std::string_view resource) {
  const std::string key = "agent-geometry-v2/" + std::string(resource);
  return memo_blob_build(context, key, [&](const fs::path& work) -> Status {
    // The body export and extract_eye_textures both work on the same work file before it is
    // stored, so the blob holds the result of both steps.
    auto exported = export_model_glb(context.exporter, context.archive, resource, work, std::string(agent_body_meshes),
                                     std::nullopt, armature_arguments());
    if (!exported) return fail(std::move(exported.error()));
    return extract_eye_textures(context.exporter, context.archive, work);
  });
}

Result<std::string> build_clip_blob(ComponentContext& context, std::string_view resource) {
  const std::string key = "clip/" + std::string(resource);
  return memo_blob_build(context, key, [&](const fs::path& work) -> Status {
    std::vector<std::string> arguments = {"--gltf_export_format", "glb", "--gltf_compose_additive"};
    return run_cli_export(context.exporter, context.archive, resource, work, arguments);
  });
}

Result<std::string> build_model_blob(ComponentContext& context, std::string_view resource,
                                     std::uint32_t definition_index, std::uint32_t paint_index, bool rigged) {
  // Weapon models are not memoized: each call resets, exports and stores again, and identical
  // output lands under the same content-named path.
  auto work = reset_component_work(context);
  if (!work) return fail(std::move(work.error()));
  // Paint index 0 means no paint, so the exporter gets no paint argument at all.
  const std::optional<std::uint32_t> paint = paint_index == 0 ? std::nullopt : std::optional(paint_index);
  auto exported =
      rigged ? export_weapon_model_rigged(context.exporter, context.archive, resource, *work, definition_index, paint)
             : export_weapon_model(context.exporter, context.archive, resource, *work, definition_index, paint);
  if (!exported) return fail(std::move(exported.error()));
  return store_component_blob(context, *work);
}

Result<nlohmann::json> build_glove_component(ComponentContext& context, std::string_view resource) {
  // Both blobs come from one resource through the geometry memo; if the viewmodel fails, the world
  // model is not tried.
  auto viewmodel = build_geometry_blob(context, resource, std::string("viewmodel"));
  if (!viewmodel) return fail(std::move(viewmodel.error()));
  auto world = build_geometry_blob(context, resource, std::string("worldmodel"));
  if (!world) return fail(std::move(world.error()));
  return nlohmann::json{{"viewmodel", *viewmodel}, {"world", *world}};
}

Result<nlohmann::json> build_viewmodel_component(ComponentContext& context,
                                                 const data_tables::ViewModelDefinition& definition,
                                                 std::uint32_t definition_index, std::uint32_t paint_index,
                                                 bool legacy) {
  // Arms are exported with no mesh filter and gloves with the viewmodel meshes, both memoized,
  // while the rigged weapon below is rebuilt on every call.
  auto arms = build_geometry_blob(context, definition.arms, std::nullopt);
  if (!arms) return fail(std::move(arms.error()));
  auto gloves = build_geometry_blob(context, definition.default_gloves, std::string("viewmodel"));
  if (!gloves) return fail(std::move(gloves.error()));
  auto weapon = build_model_blob(context, definition.weapon, definition_index, paint_index, true);
  if (!weapon) return fail(std::move(weapon.error()));
  // Legacy clips are used only for the legacy variant of a definition that has them; otherwise the
  // modern set serves both variants.
  const data_tables::ViewModelClips& clips =
      legacy && definition.legacy_clips ? *definition.legacy_clips : definition.clips;
  struct Slot {
    const char* name;
    std::optional<std::string> source;
    bool required;
  };
  // Idle and inspect must build when named; draw and reload may fail and are then left out of the
  // map. A slot with no source is skipped whatever its flag.
  const Slot slots[] = {{"idle", clips.idle, true},
                        {"inspect", clips.inspect, true},
                        {"draw", clips.draw, false},
                        {"reload", clips.reload, false}};
  nlohmann::json clip_map = nlohmann::json::object();
  for (const auto& slot : slots) {
    if (!slot.source) continue;
    auto clip = build_clip_blob(context, *slot.source);
    if (clip) {
      clip_map[slot.name] = *clip;
    } else if (slot.required) {
      return fail(std::move(clip.error()));
    } else {
      // The view works without it, but the operator should learn why the slot is missing.
      std::fprintf(stderr, "viewmodel/%u-%d %s %s\n", definition_index, legacy ? 1 : 0, slot.name,
                   clip.error().c_str());
    }
  }
  return nlohmann::json{
      {"arms", *arms},
      {"cameraFov", std::isfinite(definition.camera_fov) ? nlohmann::json(static_cast<double>(definition.camera_fov))
                                                         : nlohmann::json(nullptr)},
      {"cameraPosition", camera_vector(definition.camera_position)},
      {"cameraTarget", camera_vector(definition.camera_target)},
      {"clips", clip_map},
      {"defaultGloves", *gloves},
      {"weapon", *weapon}};
}

Result<nlohmann::json> build_prop_component(ComponentContext& context, const std::string& item_key,
                                            const data_tables::PropDefinition& definition) {
  const bool pet = is_pet_item_key(item_key);
  // Every input of the export is in the key, absent parts as empty strings; resource "r", mesh
  // "m", no skin, a pet and no material give "prop-material-v2/r/m//true/".
  const std::string key = "prop-material-v2/" + definition.resource + "/" + definition.mesh.value_or("") + "/" +
                          definition.skin.value_or("") + "/" + (pet ? "true" : "false") + "/" +
                          definition.material.value_or("");
  if (auto found = memo_prop(context, key)) return *found;
  auto work = reset_component_work(context);
  if (!work) return fail(std::move(work.error()));
  auto exported = export_pet_animations(context.exporter, context.archive, definition.resource, *work, definition.mesh,
                                        definition.skin, pet, definition.material);
  if (!exported) return fail(std::move(exported.error()));
  auto blob = store_component_blob(context, *work);
  if (!blob) return fail(std::move(blob.error()));
  // materialNotice is null only when the exporter applied the variant; sourceMaterial echoes the
  // definition so prop_entry_current can compare it later.
  nlohmann::json component{
      {"animations", exported->animations ? nlohmann::json(*exported->animations) : nlohmann::json(nullptr)},
      {"materialNotice", exported->variant_applied ? nlohmann::json(nullptr) : nlohmann::json(base_material_notice)},
      {"model", *blob},
      {"sourceMaterial", definition.material ? nlohmann::json(*definition.material) : nlohmann::json(nullptr)}};
  if (auto recorded = record_component_memo(context, key, component); !recorded)
    return fail(std::move(recorded.error()));
  return component;
}

bool is_agent_item_key(std::string_view key) { return key.size() >= 6 && key.starts_with("agent-"); }

// Every item that is neither an agent nor a base weapon is a prop, so pet- items count as props
// too.
bool is_prop_item_key(std::string_view key) {
  return !key.starts_with("agent-") && !(key.size() >= 12 && key.starts_with("base_weapon-"));
}

bool is_pet_item_key(std::string_view key) { return key.size() >= 4 && key.starts_with("pet-"); }

bool is_glove_model_path(std::string_view path) {
  return path.size() >= 32 && path.starts_with("agents/models/shared/arms/glove_");
}

bool agent_entry_current(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  const auto found = entry.find("eyeMaterials");
  if (found == entry.end() || !found->is_number_integer()) return false;
  // Only an integer equal to 2 counts; nlohmann stores a positive number parsed from text as
  // unsigned but the literal 2 built in code as signed, so both kinds are compared, and 2.0 fails.
  return found->is_number_unsigned() ? found->get<std::uint64_t>() == 2 : found->get<std::int64_t>() == 2;
}

bool prop_entry_current(const data_tables::PropDefinition& definition, const nlohmann::json& entry) {
  // With no material in the definition any entry stays; with one, the entry must record the same
  // material, so a changed material forces a rebuild.
  if (!definition.material) return true;
  if (!entry.is_object()) return false;
  const auto found = entry.find("sourceMaterial");
  return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == *definition.material;
}

}  // namespace velmora::vps
