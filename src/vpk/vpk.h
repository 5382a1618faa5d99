#pragma once
// Reader of Valve's VPK archives (versions 1 and 2): the directory tree and the leading bytes of one entry.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmora::vpk {

inline constexpr std::uint16_t vpk_directory_archive = 0x7FFF;
inline constexpr std::size_t vpk_entry_head_limit = 65536;

struct VpkEntry {
  std::string path;
  std::span<const std::uint8_t> preload;  // view into the tree bytes of the read
  std::uint16_t archive = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// An open read-only file descriptor, closed on destruction.
class VpkFile {
 public:
  VpkFile() = default;
  explicit VpkFile(int fd) : fd_(fd) {}
  VpkFile(VpkFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  VpkFile& operator=(VpkFile&& other) noexcept;
  VpkFile(const VpkFile&) = delete;
  VpkFile& operator=(const VpkFile&) = delete;
  ~VpkFile();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Archive index to open file; the directory file sits under 0x7FFF, numbered archives open on first use.
struct VpkArchiveFiles {
  std::map<std::uint16_t, VpkFile> files;
};

struct VpkDirectory {
  VpkArchiveFiles files;
  std::uint64_t data_base = 0;
  std::vector<std::uint8_t> tree;
  std::vector<VpkEntry> entries;  // compiled animation clips only; preload views point into `tree`
};

Result<VpkDirectory> read_vpk_directory(const std::filesystem::path& directory_file);

// Header and tree only: `entries` stays empty (for callers that look entries up themselves).
Result<VpkDirectory> read_vpk_tree(const std::filesystem::path& directory_file);

// Compiled animation clips ("vnmclip_c") with a safe path, in directory order; every entry is checked.
Result<std::vector<VpkEntry>> parse_vpk_directory(std::span<const std::uint8_t> tree);

// Every entry of every extension, without the path rule (the decompiler looks resources up by path).
Result<std::vector<VpkEntry>> list_vpk_entries(std::span<const std::uint8_t> tree);

// The entry stored under exactly `path`, or nothing; the walk ends at the first match.
Result<std::optional<VpkEntry>> find_vpk_entry(std::span<const std::uint8_t> tree, std::string_view path);

// First min(65,536, preload + length) bytes of the entry's content.
Result<std::vector<std::uint8_t>> read_vpk_entry_head(VpkArchiveFiles& files,
                                                      const std::filesystem::path& directory_file,
                                                      std::uint64_t data_base, const VpkEntry& entry);

// The whole content of an entry, refused when it exceeds max_bytes.
Result<std::vector<std::uint8_t>> read_vpk_entry(VpkArchiveFiles& files, const std::filesystem::path& directory_file,
                                                 std::uint64_t data_base, const VpkEntry& entry, std::size_t max_bytes);

// File name of numbered archive `index` beside a "<name>_dir.vpk" directory file, e.g. pak01_005.vpk.
Result<std::filesystem::path> vpk_archive_path(const std::filesystem::path& directory_file, std::uint16_t index);

// Reads the NUL-terminated UTF-8 string at `position` and moves past its NUL; an empty string gives nothing.
Result<std::optional<std::string_view>> resource_string_at(std::span<const std::uint8_t> block, std::size_t& position);

// ASCII letters, digits and "+-._/", "/"-separated parts neither empty nor "." or "..".
bool is_safe_resource_path(std::string_view path);

}  // namespace velmora::vpk
