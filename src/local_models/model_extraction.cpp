#include "local_models/model_extraction.h"

#include <algorithm>
#include <system_error>

#include "data_tables/paint_kits.h"
#include "glb/glb_animations.h"
#include "glb/glb_images.h"
#include "glb/prop_material.h"
#include "local_models/exporter.h"
#include "local_models/eye_textures.h"
#include "platform/unicode.h"

namespace velmora::local_models {

namespace fs = std::filesystem;

// Each argument set is a function-local static, built once on first call; callers get a reference
// and must copy it before changing it.
const std::vector<std::string>& glb_base_arguments() {
  static const std::vector<std::string> arguments = {"--gltf_export_format", "glb", "--gltf_export_materials",
                                                     "--gltf_textures_adapt"};
  return arguments;
}

const std::vector<std::string>& armature_arguments() {
  static const std::vector<std::string> arguments = {"--gltf_export_animations", "--gltf_animation_list",
                                                     "idle_missing"};
  return arguments;
}

const std::vector<std::string>& clip_arguments() {
  static const std::vector<std::string> arguments = {"--gltf_export_format", "glb", "--gltf_compose_additive"};
  return arguments;
}

const std::vector<std::string>& pet_animation_arguments() {
  static const std::vector<std::string> arguments = {"--gltf_export_animations", "--gltf_compose_additive"};
  return arguments;
}

namespace {

using platform::is_valid_utf8;

}  // namespace

Result<bool> export_model_glb(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                              const fs::path& destination, const std::optional<std::string>& mesh_list,
                              std::optional<std::string_view> variant,
                              const std::vector<std::string>& extra_arguments) {
  // A destination that is empty or ends in a separator has no file name to derive the scratch
  // folder from.
  if (!destination.has_filename()) return fail("Некорректное имя модели");
  // path::stem keeps a name that begins with its only dot whole.
  const std::string stem = destination.stem().string();
  // The stem becomes part of the scratch folder name, so one that is not valid UTF-8 is refused.
  if (stem.empty() || !is_valid_utf8(stem)) return fail("Некорректное имя модели");

  // For a destination "out/model.glb" the scratch folder is "out/model-raw".
  const fs::path scratch = destination.parent_path() / (stem + "-raw");
  std::error_code error;
  fs::create_directories(scratch, error);
  if (error) return fail("Не удалось подготовить экспорт модели: " + error.message());

  // A copy of the static base set, so the pushes below never change it for later calls.
  std::vector<std::string> arguments = glb_base_arguments();
  if (mesh_list) {
    arguments.push_back("--gltf_mesh_list");
    arguments.push_back(*mesh_list);
  }
  // The final order is the base arguments, then the optional mesh list, then the caller's extras.
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());

  const fs::path raw = scratch / "raw.glb";
  if (auto run = run_cli_export(cli, archive, resource, raw, arguments); !run) return fail(std::move(run.error()));

  // Reads the raw GLB and writes the finished one at the destination; the bool reports whether the
  // variant was applied.
  auto applied = glb::embed_glb_images(raw, destination, variant);
  if (!applied) return fail(invalid_output_text(cli, resource, applied.error()));

  // The destination is already written here, yet a failed cleanup still fails the whole export.
  fs::remove_all(scratch, error);
  if (error) return fail("Не удалось завершить экспорт модели: " + error.message());
  return *applied;
}

Result<std::optional<std::string>> geometry_mesh(std::uint32_t definition_index,
                                                 std::optional<std::uint32_t> paint_index) {
  return data_tables::weapon_body_mesh(definition_index, paint_index);
}

namespace {

// When the table gives no mesh, no mesh list argument is passed. Only the optional mesh comes from
// the paint table; the variant is never set for weapons.
Status export_weapon(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                     const fs::path& destination, std::uint32_t definition_index,
                     std::optional<std::uint32_t> paint_index, const std::vector<std::string>& extra) {
  auto mesh = geometry_mesh(definition_index, paint_index);
  if (!mesh) return fail(std::move(mesh.error()));
  auto exported = export_model_glb(cli, archive, resource, destination, *mesh, std::nullopt, extra);
  if (!exported) return fail(std::move(exported.error()));
  return {};
}

}  // namespace

Status export_weapon_model(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                           const fs::path& destination, std::uint32_t definition_index,
                           std::optional<std::uint32_t> paint_index) {
  // An empty extra set keeps only the base arguments, so no skeleton is requested.
  return export_weapon(cli, archive, resource, destination, definition_index, paint_index, {});
}

Status export_weapon_model_rigged(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                                  const fs::path& destination, std::uint32_t definition_index,
                                  std::optional<std::uint32_t> paint_index) {
  return export_weapon(cli, archive, resource, destination, definition_index, paint_index, armature_arguments());
}

Status export_model_static(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                           const fs::path& destination, const std::optional<std::string>& mesh_list) {
  // The armature arguments keep the skeleton without exporting any clip. The variant result is
  // dropped because a static model never asks for one.
  auto exported = export_model_glb(cli, archive, resource, destination, mesh_list, std::nullopt, armature_arguments());
  if (!exported) return fail(std::move(exported.error()));
  return {};
}

Status export_agent_model(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                          const fs::path& destination, const std::optional<std::string>& mesh_list) {
  auto exported = export_model_glb(cli, archive, resource, destination, mesh_list, std::nullopt, armature_arguments());
  if (!exported) return fail(std::move(exported.error()));
  // Eye textures are added only after the GLB exists at the destination, since they are written
  // into that file.
  return extract_eye_textures(cli, archive, destination);
}

// Each entry pairs a label with the resource name that is looked up in the GLB's animation names.
const std::vector<PetClip>& chicken_clips() {
  static const std::vector<PetClip> clips = {
      {"idle", "animation/anims/chicken/world/chick_idle01"},
      {"walk", "animation/anims/chicken/world/chick_walk"},
      {"run", "animation/anims/chicken/world/chick_run"},
      {"sleep", "animation/anims/chicken/world/chick_sleep_loop01"},
      {"react", "animation/anims/chicken/world/chick_react01"},
      {"trick", "animation/anims/chicken/world/chick_trick01"},
  };
  return clips;
}

const std::vector<PetClip>& egg_clips() {
  static const std::vector<PetClip> clips = {
      {"idle", "animation/anims/egg/chick_egg_idle_phase02"},
      {"react", "animation/anims/egg/chick_egg_reaction01"},
  };
  return clips;
}

// For a destination "out/model.glb" the work folder is "out/model.material-work"; it is removed
// only after a successful bake.
Status bake_prop_material_from_vmat(const Decompiler& cli, const fs::path& archive, std::string_view material,
                                    const fs::path& destination) {
  fs::path work = destination;
  work.replace_extension("material-work");
  std::error_code error;
  // One create that fails when the folder is there: a folder left by a failed bake is no input.
  if (!fs::create_directory(work, error)) {
    // create_directory returns false without an error code when the folder already exists, so a
    // file_exists message is built for that case.
    return fail(error ? error.message() : std::make_error_code(std::errc::file_exists).message());
  }
  const fs::path text = work / "material.vmat";
  if (auto run = run_cli_export(cli, archive, material, text, {}); !run) return fail(std::move(run.error()));
  if (auto baked = glb::bake_prop_material(text, material, destination); !baked) return fail(std::move(baked.error()));
  fs::remove_all(work, error);
  if (error) return fail(error.message());
  return {};
}

// A static export takes no animation arguments and may bake a material. An animated one reads the
// clip names back from the written GLB.
Result<PetExport> export_pet_animations(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                                        const fs::path& destination, const std::optional<std::string>& mesh_list,
                                        const std::optional<std::string>& variant, bool animated,
                                        const std::optional<std::string>& material) {
  // The view points into the caller's variant string, which outlives this call.
  const std::optional<std::string_view> wanted =
      variant ? std::optional<std::string_view>(*variant) : std::optional<std::string_view>();
  PetExport result;
  if (!animated) {
    auto applied = export_model_glb(cli, archive, resource, destination, mesh_list, wanted, {});
    if (!applied) return fail(std::move(applied.error()));
    result.variant_applied = *applied;
    if (material) {
      if (auto baked = bake_prop_material_from_vmat(cli, archive, *material, destination); !baked)
        return fail(std::move(baked.error()));
    }
    return result;
  }

  // Only the egg model uses the egg table; every other animated resource is matched against the
  // chicken clips.
  const auto& table = resource.ends_with("/egg_pristine.vmdl_c") ? egg_clips() : chicken_clips();
  auto applied = export_model_glb(cli, archive, resource, destination, mesh_list, wanted, pet_animation_arguments());
  if (!applied) return fail(std::move(applied.error()));
  result.variant_applied = *applied;

  auto names = glb::read_glb_animation_names(destination);
  if (!names)
    return fail(invalid_output_text(cli, resource, "Не удалось прочитать анимации питомца: " + names.error()));
  // For example, the names {"animation/anims/chicken/world/chick_idle01", "extra"} give {"idle" ->
  // ".../chick_idle01", "extra" -> "extra"}.
  std::map<std::string, std::string> animations;
  // Known clips found in the GLB are stored first, under their labels.
  for (const PetClip& clip : table) {
    if (std::find(names->begin(), names->end(), clip.resource) != names->end()) animations[clip.label] = clip.resource;
  }
  // Any remaining name that is not already a mapped value is kept under its own name.
  for (const std::string& name : *names) {
    const bool listed =
        std::any_of(animations.begin(), animations.end(), [&](const auto& entry) { return entry.second == name; });
    if (!listed) animations[name] = name;
  }
  // An empty map is left unset, so a GLB with no animations reports none.
  if (!animations.empty()) result.animations = std::move(animations);
  return result;
}

}  // namespace velmora::local_models
