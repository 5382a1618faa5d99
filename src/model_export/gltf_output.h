#pragma once
// A staged GLB part rewritten as a glTF document with a separate binary file and one image file per
// embedded image, named after the material slots that use it (001_BaseColor.png, 002_ORM.png, ...).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velmora::model_export {

inline constexpr const char* invalid_binary_name_text = "Invalid binary name.";
inline constexpr const char* invalid_model_name_text = "Invalid model name.";
inline constexpr const char* invalid_gltf_image_text = "Invalid glTF image.";

struct GltfTarget {
  std::filesystem::path gltf;    // the document to write
  std::filesystem::path output;  // the planned output (the document itself for glTF outputs)
  bool for_tool = false;         // an intermediate document for Blender: adds the material sidecar
  std::uint64_t part = 0;        // position of the planned file, from 0
  std::string image_prefix;      // put before the image names of DAE outputs
};

Status rewrite_export_gltf(const std::filesystem::path& source, const GltfTarget& target);

// One slot name per image, in image order.
std::vector<std::string> export_texture_slots(const nlohmann::json& document, std::size_t count);

// Percent-encodes every byte but ASCII letters, digits and - . / _ ~.
std::string uri_encode(std::string_view text);

// Indented by two spaces, keys in byte order; invalid UTF-8 in texts becomes U+FFFD.
std::string gltf_json_text(const nlohmann::json& value);

}  // namespace velmora::model_export
