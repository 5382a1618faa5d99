#pragma once
// One model export step: the decompiler writes a raw GLB with loose images into a scratch folder
// beside the destination, the images are packed into the GLB at the destination, and the scratch
// folder goes away. Plus the thin variants the model builds call.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_models/exporter.h"
#include "platform/result.h"

namespace velmora::local_models {

// First in every model export.
const std::vector<std::string>& glb_base_arguments();
// Keeps the skeleton and skinning without any clip ("idle_missing" names none).
const std::vector<std::string>& armature_arguments();
// One animation clip per run.
const std::vector<std::string>& clip_arguments();
const std::vector<std::string>& pet_animation_arguments();

// True when the requested variant was applied, and true when none was requested.
Result<bool> export_model_glb(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                              const std::filesystem::path& destination, const std::optional<std::string>& mesh_list,
                              std::optional<std::string_view> variant, const std::vector<std::string>& extra_arguments);

// The body mesh of a weapon or glove for the paint's style; nothing exports the whole model.
Result<std::optional<std::string>> geometry_mesh(std::uint32_t definition_index,
                                                 std::optional<std::uint32_t> paint_index);

Status export_weapon_model(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                           const std::filesystem::path& destination, std::uint32_t definition_index,
                           std::optional<std::uint32_t> paint_index);
Status export_weapon_model_rigged(const Decompiler& cli, const std::filesystem::path& archive,
                                  std::string_view resource, const std::filesystem::path& destination,
                                  std::uint32_t definition_index, std::optional<std::uint32_t> paint_index);
Status export_model_static(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                           const std::filesystem::path& destination, const std::optional<std::string>& mesh_list);
// Exports the agent and embeds its eye textures.
Status export_agent_model(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                          const std::filesystem::path& destination, const std::optional<std::string>& mesh_list);

struct PetClip {
  const char* label;
  const char* resource;
};
// The clips a pet is shown with, by label; the egg has its own two.
const std::vector<PetClip>& chicken_clips();
const std::vector<PetClip>& egg_clips();

struct PetExport {
  bool variant_applied = true;
  // Label or animation name to the animation's name in the GLB; none for a static export or a
  // pet whose GLB holds no animation.
  std::optional<std::map<std::string, std::string>> animations;
};

// A pet with all its animations, or a static prop whose material, when one is named, is baked
// into the GLB in place of its template material.
Result<PetExport> export_pet_animations(const Decompiler& cli, const std::filesystem::path& archive,
                                        std::string_view resource, const std::filesystem::path& destination,
                                        const std::optional<std::string>& mesh_list,
                                        const std::optional<std::string>& variant, bool animated,
                                        const std::optional<std::string>& material);

// Decompiles the material into "<destination stem>.material-work" beside the destination (a new
// folder: one left by an earlier failed bake refuses the next) and bakes it into the GLB.
Status bake_prop_material_from_vmat(const Decompiler& cli, const std::filesystem::path& archive,
                                    std::string_view material, const std::filesystem::path& destination);

}  // namespace velmora::local_models
