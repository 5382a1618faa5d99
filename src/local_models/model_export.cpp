#include "local_models/model_export.h"

#include <system_error>

#include "local_models/exporter.h"
#include "local_models/eye_textures.h"
#include "local_models/worker/glb_images.h"
#include "platform/unicode.h"
#include "tables/paint_kits.h"

namespace velmora {

namespace fs = std::filesystem;

// Every export_model_glb run starts with these. An optional mesh list follows them, and the
// caller's extra arguments come last.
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

// Unlike the armature arguments, this list carries its own "--gltf_export_format glb" pair.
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

Result<bool> export_model_glb(const fs::path& cli, const fs::path& archive, std::string_view resource,
                              const fs::path& destination, const std::optional<std::string>& mesh_list,
                              std::optional<std::string_view> variant,
                              const std::vector<std::string>& extra_arguments) {
  // A destination such as "cache/" has no file name and is refused before anything is created.
  if (!destination.has_filename()) return fail("Некорректное имя модели");
  // path::stem keeps a name that begins with its only dot whole.
  const std::string stem = destination.stem().string();
  // The stem becomes part of the scratch folder's name, so empty or non-UTF-8 stems are refused
  // here.
  if (stem.empty() || !is_valid_utf8(stem)) return fail("Некорректное имя модели");

  // For example, "cache/ak47.glb" gives the scratch folder "cache/ak47-raw" and the raw file
  // "cache/ak47-raw/raw.glb".
  const fs::path scratch = destination.parent_path() / (stem + "-raw");
  std::error_code error;
  fs::create_directories(scratch, error);
  if (error) return fail("Не удалось подготовить экспорт модели: " + error.message());

  std::vector<std::string> arguments = glb_base_arguments();
  if (mesh_list) {
    arguments.push_back("--gltf_mesh_list");
    arguments.push_back(*mesh_list);
  }
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());

  const fs::path raw = scratch / "raw.glb";
  if (auto run = run_cli_export(cli, archive, resource, raw, arguments); !run) return fail(std::move(run.error()));

  // Reads the raw GLB and writes destination with its images embedded, passing variant through;
  // its bool is this function's result.
  auto applied = glb::embed_glb_images(raw, destination, variant);
  if (!applied) return fail("Не удалось упаковать текстуры модели: " + applied.error());

  // The scratch folder is removed only after the destination has been written.
  fs::remove_all(scratch, error);
  if (error) return fail("Не удалось завершить экспорт модели: " + error.message());
  return *applied;
}

Result<std::optional<std::string>> geometry_mesh(std::uint32_t definition_index,
                                                 std::optional<std::uint32_t> paint_index) {
  return data::weapon_body_mesh(definition_index, paint_index);
}

namespace {

Status export_weapon(const fs::path& cli, const fs::path& archive, std::string_view resource,
                     const fs::path& destination, std::uint32_t definition_index,
                     std::optional<std::uint32_t> paint_index, const std::vector<std::string>& extra) {
  auto mesh = geometry_mesh(definition_index, paint_index);
  if (!mesh) return fail(std::move(mesh.error()));
  // Weapons pass no variant, and the bool from export_model_glb is dropped.
  auto exported = export_model_glb(cli, archive, resource, destination, *mesh, std::nullopt, extra);
  if (!exported) return fail(std::move(exported.error()));
  return {};
}

}  // namespace

Status export_weapon_model(const fs::path& cli, const fs::path& archive, std::string_view resource,
                           const fs::path& destination, std::uint32_t definition_index,
                           std::optional<std::uint32_t> paint_index) {
  return export_weapon(cli, archive, resource, destination, definition_index, paint_index, {});
}

Status export_weapon_model_rigged(const fs::path& cli, const fs::path& archive, std::string_view resource,
                                  const fs::path& destination, std::uint32_t definition_index,
                                  std::optional<std::uint32_t> paint_index) {
  // The only difference from export_weapon_model is the animation arguments.
  return export_weapon(cli, archive, resource, destination, definition_index, paint_index, armature_arguments());
}

Status export_model_static(const fs::path& cli, const fs::path& archive, std::string_view resource,
                           const fs::path& destination, const std::optional<std::string>& mesh_list) {
  // Static models also get the armature arguments.
  auto exported = export_model_glb(cli, archive, resource, destination, mesh_list, std::nullopt, armature_arguments());
  if (!exported) return fail(std::move(exported.error()));
  return {};
}

Status export_agent_model(const fs::path& cli, const fs::path& archive, std::string_view resource,
                          const fs::path& destination, const std::optional<std::string>& mesh_list) {
  auto exported = export_model_glb(cli, archive, resource, destination, mesh_list, std::nullopt, armature_arguments());
  if (!exported) return fail(std::move(exported.error()));
  // Eye textures are added after the model is complete and rewrite destination in place; when the
  // model has no eye materials it is left as exported.
  return extract_eye_textures(cli, archive, destination);
}

}  // namespace velmora
