#include "local_models/arms_export.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "data_tables/paint_kits.h"
#include "glb/agent_rig.h"
#include "glb/glb_animations.h"
#include "local_models/exporter.h"
#include "local_models/model_extraction.h"

namespace velmora::local_models {

namespace fs = std::filesystem;

Result<ClipFileMap> export_clip_glbs(const Decompiler& cli, const fs::path& archive, const fs::path& folder,
                                     const data_tables::ViewModelClips& clips) {
  // Tried in this order: idle, inspect, draw, reload; a clip the table leaves empty is skipped
  // without any export.
  const std::pair<const char*, std::optional<std::string>> listed[] = {
      {"idle", clips.idle}, {"inspect", clips.inspect}, {"draw", clips.draw}, {"reload", clips.reload}};
  ClipFileMap files;
  for (const auto& [name, resource] : listed) {
    if (!resource) continue;
    const fs::path output = folder / (std::string(name) + ".glb");
    if (auto exported = run_cli_export(cli, archive, *resource, output, clip_arguments()); !exported) {
      // Only idle and inspect stop the whole export; a failed draw or reload is simply absent from
      // the map, which later decides whether the names carry draw and reload.
      const bool required = std::string_view(name) == "idle" || std::string_view(name) == "inspect";
      if (required) return fail(std::move(exported.error()));
      continue;
    }
    // A clip enters the map only after its export succeeded, so every path in the map was written.
    files.emplace(name, output);
  }
  return files;
}

Result<ViewModelClipNames> export_arms_glb(const Decompiler& cli, const fs::path& archive,
                                           const data_tables::ViewModelDefinition& definition,
                                           const std::optional<std::string>& glove_model, const fs::path& destination,
                                           std::uint32_t definition_index, std::optional<std::uint32_t> paint_index) {
  // The scratch folder sits beside the destination and is reused by the next attempt after a
  // failure.
  const fs::path scratch = destination.parent_path() / "viewmodel-raw";
  std::error_code error;
  fs::create_directories(scratch, error);
  if (error) return fail("Не удалось подготовить руки: " + error.message());

  auto weapon_mesh = geometry_mesh(definition_index, paint_index);
  if (!weapon_mesh) return fail(std::move(weapon_mesh.error()));

  // The arms go through run_cli_export with the GLB format flag added to the armature arguments;
  // the gloves and weapon go through export_model_glb with the armature arguments alone.
  std::vector<std::string> arms_arguments = {"--gltf_export_format", "glb"};
  arms_arguments.insert(arms_arguments.end(), armature_arguments().begin(), armature_arguments().end());
  const fs::path arms = scratch / "arms.glb";
  if (auto exported = run_cli_export(cli, archive, definition.arms, arms, arms_arguments); !exported)
    return fail(std::move(exported.error()));

  const fs::path gloves = scratch / "gloves.glb";
  // A requested glove model replaces the definition's default gloves.
  if (auto exported = export_model_glb(cli, archive, glove_model.value_or(definition.default_gloves), gloves,
                                       std::string("viewmodel"), std::nullopt, armature_arguments());
      !exported)
    return fail(std::move(exported.error()));

  const fs::path weapon = scratch / "weapon.glb";
  if (auto exported =
          export_model_glb(cli, archive, definition.weapon, weapon, *weapon_mesh, std::nullopt, armature_arguments());
      !exported)
    return fail(std::move(exported.error()));

  // The legacy clip set is used only when the paint is legacy and the definition has one; a legacy
  // paint on a definition without legacy clips gets the current clips.
  const bool legacy = data_tables::paint_is_legacy(paint_index) && definition.legacy_clips;
  auto clips = export_clip_glbs(cli, archive, scratch, legacy ? *definition.legacy_clips : definition.clips);
  if (!clips) return fail(std::move(clips.error()));

  const glb::ClipFiles clip_files(clips->begin(), clips->end());
  // A rig failure is reworded by invalid_output_text against the arms resource instead of passing
  // through.
  if (auto rigged = glb::rig_first_person_model(arms, gloves, weapon, clip_files, destination); !rigged)
    return fail(invalid_output_text(cli, definition.arms, rigged.error()));

  // The scratch folder is removed only after a successful rig, and a failed removal fails the call
  // even though the destination is already written.
  fs::remove_all(scratch, error);
  if (error) return fail("Не удалось завершить экспорт рук: " + error.message());
  ViewModelClipNames names;
  // The names are the clip keys themselves; for example, with reload missing from the map, names
  // holds idle, inspect and draw only.
  if (clips->contains("draw")) names.draw = "draw";
  if (clips->contains("reload")) names.reload = "reload";
  return names;
}

Result<std::map<std::string, std::string>> export_agent_animations(const fs::path& body,
                                                                   const std::optional<fs::path>& gloves,
                                                                   const std::optional<fs::path>& weapon,
                                                                   const glb::ClipFiles& clips,
                                                                   const fs::path& output) {
  if (auto rigged = glb::agent_rig_build(body, gloves, weapon, clips, output); !rigged)
    return fail(std::move(rigged.error()));
  // The built file is read back so only clips that really became animations are reported; for
  // clips {idle, wave} with only idle in the output, the answer is {idle: idle}.
  auto names = glb::read_glb_animation_names(output);
  if (!names) return fail("Не удалось прочитать анимации агента: " + names.error());
  std::map<std::string, std::string> found;
  for (const auto& [name, path] : clips) {
    if (std::find(names->begin(), names->end(), name) != names->end()) found.emplace(name, name);
  }
  return found;
}

}  // namespace velmora::local_models
