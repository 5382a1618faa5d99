#pragma once
// Writer of VPK archives (versions 1 and 2) for the synthetic game installation and for tests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::game_files {

struct VpkSourceEntry {
  std::string path;  // "dir/name.ext"; a path without "/" lies in the root " "
  std::vector<std::uint8_t> content;
  std::uint16_t preload_bytes = 0;       // leading content bytes stored in the tree itself
  std::optional<std::uint16_t> archive;  // none: data in the directory file after the tree (0x7FFF)
};

struct VpkImage {
  std::vector<std::uint8_t> directory;                          // header, tree, inline data
  std::map<std::uint16_t, std::vector<std::uint8_t>> archives;  // numbered archive contents
  std::uint32_t tree_length = 0;
  std::uint32_t header_length = 0;
};

// Entries are grouped by extension, then folder, in the order of their first appearance.
VpkImage build_vpk(const std::vector<VpkSourceEntry>& entries, std::uint32_t version);

// Writes "<stem>_dir.vpk" and "<stem>_NNN.vpk" beside it; every file gets `mtime` (seconds since the epoch).
Status write_vpk(const std::filesystem::path& directory_file, const VpkImage& image, std::int64_t mtime);

// Writes bytes to a file (replacing it) and sets its modification time.
Status write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::int64_t mtime);

}  // namespace velmora::game_files
