#pragma once
// The prop and charm material bake: a decompiled material text becomes a glTF metallic-roughness
// material with colour, normal and packed occlusion-roughness-metallic textures, put into the
// exported GLB in place of its template material. Texts are English and carry no prefix.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "glb/material_params.h"
#include "platform/result.h"

namespace velmora::glb {

// The material's texture files lie in the folder of the material text. The GLB is written only by
// the last step, so a refused bake leaves it as it was.
Status bake_prop_material(const std::filesystem::path& material_text, std::string_view material_resource,
                          const std::filesystem::path& glb_path);

// The last path part without its final extension ("/" and "\" both separate), or "community_charm".
std::string baked_material_name(std::string_view material_resource);

// "FloatParams", "VectorParams", "IntParams" and "TextureParams" by the form of each key.
nlohmann::json vmat_parameter_groups(const MaterialParams& params);

}  // namespace velmora::glb
