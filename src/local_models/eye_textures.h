#pragma once
// Agent eye textures: the eye materials name their colour and mask textures only in the material
// parameters, so after an agent export the decompiler converts them to PNG, the images go into the
// GLB's buffer, and each eye material points at them through its extras.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "local_models/exporter.h"
#include "platform/result.h"

namespace velmora::glb {
class GlbDocument;
}

namespace velmora::local_models {

// (material parameter, extras key)
using EyeTexturePair = std::pair<std::string_view, std::string_view>;
const std::vector<EyeTexturePair>& eye_texture_pairs();

struct EyeTextureRef {
  std::string key;           // the extras member to write
  std::size_t material = 0;  // position in "materials"
  std::string texture;       // ".vtex" resource path
  bool operator==(const EyeTextureRef&) const = default;
};

inline constexpr std::size_t kEyeTextureLimit = 0x1000000;

// The GLB at glb_path gains the eye textures; a model without eye materials is left untouched.
Status extract_eye_textures(const Decompiler& cli, const std::filesystem::path& archive,
                            const std::filesystem::path& glb_path);

std::vector<EyeTextureRef> read_eye_material_params(const nlohmann::json& vmat, std::size_t material,
                                                    const std::vector<EyeTexturePair>& pairs);

// The index of the new texture that holds the PNG.
Result<std::uint64_t> embed_eye_textures(glb::GlbDocument& document, std::string_view name, std::string_view png);

// Appends value to the top-level array `name` (created when absent); the value's index.
Result<std::uint64_t> push_glb_section_item(glb::GlbDocument& document, std::string_view name, nlohmann::json value);

// The constant parameters of a material: "g_" names that are not textures, and "Texture" names
// whose value is a constant vector.
std::map<std::string, std::string> constant_param_entries(const std::map<std::string, std::string>& params);

}  // namespace velmora::local_models
