#pragma once
// The node graph of an input document must be a forest: one parent per node and no cycle.
#include "glb/glb_document.h"
#include "platform/result.h"

namespace velmora::glb {

// "Узел GLB встречается в дереве костей дважды" for a node listed as a child twice or a cycle;
// "Некорректный индекс GLB" for a child entry that is not an index below the node count.
Status check_node_tree(const GlbDocument& document);

}  // namespace velmora::glb
