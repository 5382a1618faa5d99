#pragma once
// Writes a published tree: "v1/status.json", the blobs, one paint package per finish and
// "v2/components.json", from models built locally into a work cache.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::tools {

struct TreeItem {
  std::uint32_t definition_index = 0;
  std::uint32_t paint_index = 0;
};

struct TreeOptions {
  std::optional<std::string> revision;  // the archive stamp when absent
  std::vector<TreeItem> items;          // 7-0 and 7-282 when empty
  std::string prop_id = "keychain-38";
  std::vector<std::string> agents = {"agent-5205"};
  std::vector<std::uint32_t> gloves = {5030};
  // Library clips published for agents: those directly in this folder.
  std::string clip_folder = "animation/anims/world/rifle/rifle_ak";
  std::filesystem::path out;
};

Status write_server_tree(const TreeOptions& options);

}  // namespace velmora::tools
