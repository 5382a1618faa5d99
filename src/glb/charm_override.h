#pragma once
// Puts a baked material into an exported charm GLB in place of its workshop template material,
// with the baked PNG images appended to the binary buffer.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::glb {

inline constexpr std::uint64_t kCharmGlbLimit = 268'435'456;

struct BakedTexture {
  std::string name;
  std::string png;
};

// The material's texture indices 0, 1, 2… name the textures in list order. The file is written
// once, at the end; every refusal leaves it byte for byte as it was.
Status override_charm_glb_materials(const std::filesystem::path& glb_path, nlohmann::json material,
                                    std::vector<BakedTexture> textures);

// The same on the file's bytes: the new file's bytes.
Result<std::string> override_charm_glb_bytes(std::string_view file, nlohmann::json material,
                                             const std::vector<BakedTexture>& textures);

}  // namespace velmora::glb
