#pragma once
// The narrow GLB shape every exported part must have: one JSON chunk, one binary chunk holding the
// only buffer, at least one mesh, every image embedded in a known format, and every view and accessor
// reading inside the buffer.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velmora::model_export {

// Same limit as a part sent by the page: 384 MiB.
inline constexpr std::size_t max_export_part_size = 402'653'184;

inline constexpr const char* invalid_glb_text = "Invalid GLB model.";
inline constexpr const char* missing_animation_text = "The selected animation is absent from the export.";
inline constexpr const char* unsupported_texture_text = "The model contains a missing or unsupported embedded texture.";

struct GlbParts {
  nlohmann::json document;
  std::string_view binary;  // the binary chunk, inside the checked bytes
};

struct EmbeddedImage {
  std::string_view bytes;  // inside the binary chunk
  std::string extension;   // "png", "jpg", "webp" or "ktx2"
};

Result<GlbParts> check_export_glb(std::string_view bytes, bool animation_required);

Result<EmbeddedImage> detect_embedded_image(const nlohmann::json& document, const nlohmann::json& image,
                                            std::string_view binary);

// An index or a length: only a JSON integer without sign, fraction or exponent counts.
bool is_index(const nlohmann::json& value);

}  // namespace velmora::model_export
