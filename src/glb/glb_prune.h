#pragma once
// Removing node trees from a glTF document together with everything only they used (meshes,
// skins, accessors, buffer views and their bytes, materials, textures, images, samplers,
// cameras), so that the document reads as if they had never been exported.
#include <cstdint>
#include <vector>

#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

// Drops each root node with its descendants. A node that something kept still needs (a joint of a
// kept skin, the target of an animation) stays; items that kept parts share stay as well.
Status drop_node_trees(GlbDocument& document, const std::vector<std::uint64_t>& roots);

}  // namespace velmora::glb
