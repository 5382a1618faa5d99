#pragma once
// Builds the GLB that the decompiler would write for a model or clip payload.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload.h"
#include "platform/result.h"

namespace velmora::standin {

struct GlbOptions {
  bool materials = false;                                  // --gltf_export_materials
  bool animations = false;                                 // --gltf_export_animations
  std::optional<std::vector<std::string>> mesh_list;       // --gltf_mesh_list
  std::optional<std::vector<std::string>> animation_list;  // --gltf_animation_list
};

struct ImageFile {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
};

struct GlbExport {
  std::vector<std::uint8_t> glb;
  std::vector<ImageFile> images;  // written beside the GLB, named by the images' "uri"
};

// `stem` names the mesh nodes ("<stem>.<mesh>"); a clip without an animation directive is named `stem`.
Result<GlbExport> build_glb(const game_files::Payload& payload, const std::string& stem, const GlbOptions& options);

}  // namespace velmora::standin
