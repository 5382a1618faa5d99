/*
 * Turns a material's parameter text into a baked glTF material for a charm GLB. bake_prop_material
 * reads the parameters, resolves the colour and normal files and loads the roughness, metalness
 * and occlusion channels from the material's folder. It can apply the colour adjustments, then
 * packs the three channels into one texture. The material JSON and the three encoded textures go
 * to override_charm_glb_materials, the only step that writes. The JSON's texture indices follow
 * the order the textures are pushed, and its "vmat" extras keep the source parameters grouped by
 * key prefix.
 */
#include "glb/prop_material.h"

#include <cmath>
#include <optional>
#include <vector>

#include "glb/charm_maps.h"
#include "glb/charm_override.h"
#include "glb/file_bytes.h"

namespace velmora::glb {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;

// A switch is on when its value reads as a finite number other than zero.
bool switched_on(const MaterialParams& params, const std::string& key) {
  // A missing key and a value that usable_number rejects both count as off, the same as 0.
  const auto value = usable_number(params, key);
  return value && *value != 0.0;
}

double number_or(const MaterialParams& params, const std::string& key, double fallback) {
  // The fallback also stands in for a value that usable_number rejects, not only for a missing
  // key.
  return usable_number(params, key).value_or(fallback);
}

// The resource path without every trailing "_c": "a/b.vmat_c" names "a/b.vmat".
std::string vmat_name(std::string_view resource) {
  while (resource.ends_with("_c")) resource.remove_suffix(2);
  // Suffixes are stripped repeatedly, so "a/b.vmat_c_c" also gives "a/b.vmat", and a resource made
  // only of "_c" pieces becomes empty.
  return std::string(resource);
}

json vmat_extras(const MaterialParams& params, std::string_view material_resource) {
  json vmat = vmat_parameter_groups(params);
  vmat["Name"] = vmat_name(material_resource);
  const auto shader = params.find("shader");
  // ShaderName is JSON null rather than absent when there is no "shader" entry, so the key is
  // always there for readers.
  vmat["ShaderName"] = shader != params.end() ? json(shader->second) : json(nullptr);
  return vmat;
}

json baked_material(const MaterialParams& params, std::string_view material_resource, bool adjustments_baked) {
  // Texture indices 0, 1 and 2 are the baseColor, normal and occlusionRoughnessMetallic textures
  // in the order bake_prop_material pushes them. The one packed texture serves both occlusion and
  // metallic-roughness, and every factor is 1, so the textures alone give the values.
  return json{
      {"alphaMode", "OPAQUE"},
      {"doubleSided", false},
      {"extras",
       {{"velmoraMaterialOverride", 2},
        {"velmoraStaticAdjustmentsBaked", adjustments_baked},
        {"vmat", vmat_extras(params, material_resource)}}},
      {"name", baked_material_name(material_resource)},
      {"normalTexture", {{"index", 1}, {"scale", 1}}},
      {"occlusionTexture", {{"index", 2}, {"strength", 1}}},
      {"pbrMetallicRoughness",
       {{"baseColorFactor", {1, 1, 1, 1}},
        {"baseColorTexture", {{"index", 0}}},
        {"metallicFactor", 1},
        {"metallicRoughnessTexture", {{"index", 2}}},
        {"roughnessFactor", 1}}},
  };
}

}  // namespace

std::string baked_material_name(std::string_view material_resource) {
  const auto separator = material_resource.find_last_of("/\\");
  std::string_view name =
      separator == std::string_view::npos ? material_resource : material_resource.substr(separator + 1);
  // A file name that is only its extension (".vmat") keeps it, as a path's stem does.
  const auto dot = name.rfind('.');
  // Only the last dot is cut: "x.vmat_c" gives "x" and "a.b.vmat" gives "a.b".
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  // "a/" leaves an empty name, and "..", once its last dot is cut, leaves "."; both fall back to
  // the fixed name.
  if (name.empty() || name == "." || name == "..") return "community_charm";
  return std::string(name);
}

json vmat_parameter_groups(const MaterialParams& params) {
  json floats = json::object();
  json vectors = json::object();
  json ints = json::object();
  json textures = json::object();
  // Each key goes to the first prefix it matches in this order, and keys with none of these
  // prefixes are dropped. A value that fails to parse for its group is left out rather than
  // recorded.
  for (const auto& [key, value] : params) {
    if (key.starts_with("g_v")) {
      if (auto numbers = read_vector(value)) vectors[key] = *numbers;
    } else if (key.starts_with("g_t")) {
      textures[key] = value;
    } else if (key.starts_with("g_f")) {
      // A float that parses but is infinite or NaN is stored as null, since JSON has no literal
      // for it.
      if (auto number = read_number(value)) floats[key] = std::isfinite(*number) ? json(*number) : json(nullptr);
    } else if (key.starts_with("F_") || key.starts_with("g_b") || key.starts_with("g_n")) {
      if (auto number = read_integer(value)) ints[key] = *number;
    }
  }
  return json{{"FloatParams", std::move(floats)},
              {"IntParams", std::move(ints)},
              {"TextureParams", std::move(textures)},
              {"VectorParams", std::move(vectors)}};
}

Status bake_prop_material(const fs::path& material_text, std::string_view material_resource, const fs::path& glb_path) {
  auto params = read_material_params(material_text);
  if (!params) return fail(std::move(params.error()));
  if (!material_text.has_parent_path()) return fail("Missing material directory");
  const fs::path folder = material_text.parent_path();

  // Every input is resolved and loaded before anything is written, so a missing or unreadable
  // texture fails the bake with the GLB untouched.
  auto color_file = resolve_charm_texture(folder, *params, "TextureColor1");
  if (!color_file) return fail(std::move(color_file.error()));
  auto normal_file = resolve_charm_texture(folder, *params, "TextureNormal");
  if (!normal_file) return fail(std::move(normal_file.error()));

  // The last argument differs per channel: 1.0 for roughness and occlusion, 0.0 for metalness.
  auto roughness = load_charm_channel(folder, *params, "TextureRoughness1", 1.0);
  if (!roughness) return fail(std::move(roughness.error()));
  auto metalness = load_charm_channel(folder, *params, "TextureMetalness1", 0.0);
  if (!metalness) return fail(std::move(metalness.error()));
  auto occlusion = load_charm_channel(folder, *params, "TextureAmbientOcclusion", 1.0);
  if (!occlusion) return fail(std::move(occlusion.error()));

  Result<std::string> color;
  // The same flag goes into the material's extras, so the GLB records whether its colour texture
  // holds adjusted or original pixels.
  const bool adjusted = switched_on(*params, "F_ENABLE_ADJUSTMENTS");
  if (adjusted) {
    ColorAdjustments adjustments;
    adjustments.brightness = number_or(*params, "g_fBrightness", 1.0);
    adjustments.contrast = number_or(*params, "g_fContrast", 1.0);
    adjustments.saturation = number_or(*params, "g_fSaturation", 1.0);
    adjustments.roughness_brightness = number_or(*params, "g_fTextureRoughnessBrightness", 1.0);
    adjustments.roughness_contrast = number_or(*params, "g_fTextureRoughnessContrast", 1.0);
    adjustments.hue_shift = number_or(*params, "g_fHueShift", 0.0) * degrees_to_radians;
    std::optional<ChannelMap> tint_mask;
    // The tint mask is loaded only under this switch; otherwise adjust_roughness receives a null
    // mask.
    if (switched_on(*params, "g_bMaskRoughnessAdjustmentsByTintMask")) {
      auto mask = load_charm_channel(folder, *params, "TextureTintMask", 1.0);
      if (!mask) return fail(std::move(mask.error()));
      tint_mask = std::move(*mask);
    }
    // Roughness is changed in place before the ORM bake below, so the packed texture carries
    // adjusted roughness only when adjustments are on.
    adjust_roughness(*roughness, adjustments.roughness_brightness, adjustments.roughness_contrast,
                     tint_mask ? &*tint_mask : nullptr);
    color = bake_charm_color_map(*color_file, adjustments);
  } else {
    // Without adjustments the colour file's bytes go in unchanged, refused when larger than
    // kCharmGlbLimit.
    color = read_file_bytes(*color_file, kCharmGlbLimit, "charm material is too large");
  }
  if (!color) return fail(std::move(color.error()));

  auto orm = bake_charm_orm_map(*roughness, *metalness, *occlusion);
  if (!orm) return fail(std::move(orm.error()));
  auto normal = read_file_bytes(*normal_file, kCharmGlbLimit, "charm material is too large");
  if (!normal) return fail(std::move(normal.error()));

  std::vector<BakedTexture> textures;
  textures.push_back({"baseColor", std::move(*color)});
  textures.push_back({"normal", std::move(*normal)});
  textures.push_back({"occlusionRoughnessMetallic", std::move(*orm)});
  return override_charm_glb_materials(glb_path, baked_material(*params, material_resource, adjusted),
                                      std::move(textures));
}

}  // namespace velmora::glb
