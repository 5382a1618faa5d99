#pragma once
// Packs a raw GLB's external image files into its one binary buffer, optionally switching its
// primitives to a named material variant (KHR_materials_variants), so the model travels as one file.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace velmora::glb {

// Writes the self-contained GLB to destination (only on success; the raw GLB and its images are
// never changed). Yields whether the variant was applied, true when none was asked for. Image
// files must lie inside the raw GLB's folder; a link that leads out of it is refused.
Result<bool> embed_glb_images(const std::filesystem::path& raw_glb, const std::filesystem::path& destination,
                              std::optional<std::string_view> variant);

// Sets each primitive's "material" from its mapping for the named variant; true when any changed.
bool apply_material_variants(nlohmann::json& tree, std::string_view variant);

// (position, uri) of an image that names a file rather than a data URI.
std::optional<std::pair<std::size_t, std::string>> external_image_uri(const nlohmann::json& image,
                                                                      std::size_t position);

// True when a component of the path ("/" and "\" both separate) is a root, a drive or share
// prefix, or "..".
bool has_unsafe_path_component(std::string_view path);

}  // namespace velmora::glb
