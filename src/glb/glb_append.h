#pragma once
// Appending one glTF document to another: the binary buffer and the items, every cross-reference
// shifted by the items the destination already held.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

// The destination's item counts before a copy; source index i lands at base + i.
struct SectionBases {
  std::uint64_t buffer_views = 0;
  std::uint64_t accessors = 0;
  std::uint64_t images = 0;
  std::uint64_t samplers = 0;
  std::uint64_t textures = 0;
  std::uint64_t materials = 0;
  std::uint64_t meshes = 0;
  std::uint64_t skins = 0;
  std::uint64_t nodes = 0;
};

enum class AppendScope {
  whole_model,  // buffer views through nodes, the extension lists and the material variants
  key_data,     // buffer views and accessors only: the data of an animation clip
};

// The source stays unchanged. On an error the destination keeps what was appended before it; every
// caller then abandons the destination.
Result<SectionBases> append_glb_document(GlbDocument& destination, const GlbDocument& source, AppendScope scope);
// The same, taking the source's buffer over instead of copying it when the destination's is still
// empty; the source keeps its JSON and is left with an empty buffer.
Result<SectionBases> append_glb_document(GlbDocument& destination, GlbDocument&& source, AppendScope scope);

// Adds base to the "index" of every member named "…Texture" in the nested objects of a material.
void offset_texture_indices(nlohmann::json& value, std::uint64_t base);

}  // namespace velmora::glb
