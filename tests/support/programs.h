#pragma once
// The build's own programs that tests run.
#include <string>

namespace velmora::testing {

inline const std::string ipc_program = std::string(VELMORA_BINARY_DIR) + "/tools/ipc/velmora-ipc";
inline const std::string fake_server_tree_program =
    std::string(VELMORA_BINARY_DIR) + "/tools/fake-server-tree/velmora-fake-server-tree";

}  // namespace velmora::testing
