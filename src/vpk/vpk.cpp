/*
 * Reads a VPK directory file and its numbered archives. read_vpk_tree checks the header, loads the
 * tree into memory and keeps the directory file open under vpk_directory_archive. walk_tree parses
 * the tree as extension, directory and name levels, each closed by an empty string; its three
 * callbacks let parse_vpk_directory, list_vpk_entries and find_vpk_entry pick the entries they
 * keep. Entries hold views into the tree bytes, which must outlive them. Reading content joins an
 * entry's preload with bytes from the archive it names, each archive opened on first use and
 * cached in VpkArchiveFiles.
 */
#include "vpk/vpk.h"
#include "platform/fd_io.h"
#include "platform/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace velmora::vpk {
namespace {

constexpr std::uint32_t vpk_signature = 0x55AA1234;
constexpr std::uint32_t max_tree_length = 0x10000000;
constexpr std::size_t entry_record_size = 18;
constexpr std::string_view clip_extension = "vnmclip_c";

std::string os_error_text(int error) { return std::system_category().message(error); }

// Little-endian 16-bit read; callers have checked that both bytes exist.
std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return platform::is_valid_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Reads exactly `size` bytes at `offset`; a short file is an error.
Status read_exact_at(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
  // A short count without an error is reported separately from an OS error.
  const ssize_t got = platform::read_full_at(fd, out, size, static_cast<off_t>(offset));
  if (got < 0) return fail(os_error_text(errno));
  if (static_cast<std::size_t>(got) < size) return fail("unexpected end of file");
  return {};
}

// Archives are regular files only: a pipe, socket or device in their place reads as missing.
Result<VpkFile> open_read_only(const std::filesystem::path& path) {
  platform::UniqueFd file = platform::open_regular_file(path);
  // release hands the descriptor from UniqueFd to VpkFile, which then alone closes it.
  if (!file.valid()) return fail(os_error_text(errno));
  return VpkFile(file.release());
}

// The tree stores the root directory as a single space, and such entries get no prefix. So (" ",
// "a", "x") gives "a.x", while ("m/p", "a", "x") gives "m/p/a.x".
std::string join_entry_path(std::string_view directory, std::string_view name, std::string_view extension) {
  std::string path;
  if (directory == " ") {
    path.reserve(name.size() + 1 + extension.size());
  } else {
    path.reserve(directory.size() + name.size() + 2 + extension.size());
    path.append(directory).push_back('/');
  }
  path.append(name).push_back('.');
  path.append(extension);
  return path;
}

// One pass over the three string levels. `want(extension)` says whether the entries of an extension are
// looked at; `accept(directory, name, extension)` gives the path to list, or nothing to pass the entry over;
// `stop` ends the walk early once it holds.
template <class Want, class Accept, class Stop>
Result<std::vector<VpkEntry>> walk_tree(std::span<const std::uint8_t> tree, Want want, Accept accept, Stop stop) {
  std::vector<VpkEntry> entries;
  // position only moves forward: each successful string read leaves it just past a NUL, never
  // beyond tree.size().
  std::size_t position = 0;
  while (!stop(entries)) {
    auto extension = resource_string_at(tree, position);
    if (!extension) return fail(extension.error());
    // An empty extension ends the tree, an empty directory ends its extension, and an empty name
    // ends its directory.
    if (!*extension) break;
    const bool wanted = want(**extension);
    while (true) {
      auto directory = resource_string_at(tree, position);
      if (!directory) return fail(directory.error());
      if (!*directory) break;
      while (true) {
        auto name = resource_string_at(tree, position);
        if (!name) return fail(name.error());
        if (!*name) break;
        // Subtracting from tree.size() cannot underflow, since position is at most tree.size()
        // here, and it avoids an addition that could overflow.
        if (tree.size() - position < entry_record_size) return fail("Truncated VPK entry");
        const std::uint8_t* record = tree.data() + position;
        // Record fields read here: preload count at +4, archive index at +6, offset at +8, length
        // at +12 and terminator at +16. Bytes 0 to 3 are not read.
        const std::uint16_t preload_count = read_u16(record + 4);
        const std::size_t preload_start = position + entry_record_size;
        // The preload bytes follow the 18-byte record inline in the tree.
        if (tree.size() - preload_start < preload_count) return fail("Truncated VPK preload");
        // Records of unwanted extensions are validated too, so a malformed record before any early
        // stop fails the whole walk.
        if (read_u16(record + 16) != 0xFFFF) return fail("Invalid VPK entry terminator");
        if (wanted) {
          if (std::optional<std::string> path = accept(**directory, **name, **extension)) {
            VpkEntry entry;
            entry.path = std::move(*path);
            entry.preload = tree.subspan(preload_start, preload_count);
            entry.archive = read_u16(record + 6);
            entry.offset = read_u32(record + 8);
            entry.length = read_u32(record + 12);
            entries.push_back(std::move(entry));
            // Checked after each kept entry, so find_vpk_entry returns without parsing the rest of
            // the tree.
            if (stop(entries)) return entries;
          }
        }
        // The preload is skipped whether or not the entry was kept.
        position = preload_start + preload_count;
      }
    }
  }
  return entries;
}

Result<VpkFile*> archive_file(VpkArchiveFiles& files, const std::filesystem::path& directory_file,
                              std::uint16_t index) {
  // The returned pointer stays valid after later inserts, because std::map nodes do not move.
  if (auto found = files.files.find(index); found != files.files.end()) return &found->second;
  auto path = vpk_archive_path(directory_file, index);
  if (!path) return fail(path.error());
  auto opened = open_read_only(*path);
  if (!opened) return fail(opened.error());  // not remembered: the next entry of this archive tries again
  return &files.files.emplace(index, std::move(*opened)).first->second;
}

// from_archive is the number of bytes to read from the archive after the preload. Zero needs no
// archive, so a missing archive does not fail then.
Result<std::vector<std::uint8_t>> read_entry_bytes(VpkArchiveFiles& files, const std::filesystem::path& directory_file,
                                                   std::uint64_t data_base, const VpkEntry& entry,
                                                   std::uint64_t from_archive) {
  std::vector<std::uint8_t> bytes(entry.preload.begin(), entry.preload.end());
  if (from_archive == 0) return bytes;
  auto file = archive_file(files, directory_file, entry.archive);
  if (!file) return fail(file.error());
  // Offsets of entries kept in the directory file itself count from the end of the tree
  // (data_base); numbered archives use the offset unchanged.
  const std::uint64_t offset = entry.offset + (entry.archive == vpk_directory_archive ? data_base : 0);
  bytes.resize(entry.preload.size() + from_archive);
  if (auto read = read_exact_at((*file)->fd(), bytes.data() + entry.preload.size(), from_archive, offset); !read) {
    return fail(read.error());
  }
  return bytes;
}

}  // namespace

// Self-move does nothing. Otherwise the old descriptor is closed first, and the source is left at
// -1 so its destructor closes nothing.
VpkFile& VpkFile::operator=(VpkFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

VpkFile::~VpkFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The loop runs one past the end so the last part is checked like the others. "a//b", "/a", "a/"
// and "a/../b" fail on a part, and a space or backslash fails the character test.
bool is_safe_resource_path(std::string_view path) {
  std::size_t part_start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view part = path.substr(part_start, i - part_start);
      if (part.empty() || part == "." || part == "..") return false;
      part_start = i + 1;
      continue;
    }
    const char c = path[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// A position equal to block.size() fails as unterminated. position advances past the NUL before
// the UTF-8 test, so it has moved even when the text is then refused.
Result<std::optional<std::string_view>> resource_string_at(std::span<const std::uint8_t> block, std::size_t& position) {
  if (position > block.size()) return fail("Invalid resource string offset");
  const auto begin = block.begin() + static_cast<std::ptrdiff_t>(position);
  const auto nul = std::find(begin, block.end(), std::uint8_t{0});
  if (nul == block.end()) return fail("Unterminated resource string");
  const auto text = block.subspan(position, static_cast<std::size_t>(nul - begin));
  position += text.size() + 1;
  if (text.empty()) return std::optional<std::string_view>{};
  if (!is_valid_utf8(text)) return fail("Invalid resource text");
  return std::optional<std::string_view>{std::string_view(reinterpret_cast<const char*>(text.data()), text.size())};
}

// Only vnmclip_c entries are examined, and paths that fail is_safe_resource_path are passed over
// silently rather than failing the parse.
Result<std::vector<VpkEntry>> parse_vpk_directory(std::span<const std::uint8_t> tree) {
  return walk_tree(
      tree, [](std::string_view extension) { return extension == clip_extension; },
      [](std::string_view directory, std::string_view name, std::string_view extension) -> std::optional<std::string> {
        std::string path = join_entry_path(directory, name, extension);
        if (!is_safe_resource_path(path)) return std::nullopt;
        return path;
      },
      [](const std::vector<VpkEntry>&) { return false; });
}

Result<std::vector<VpkEntry>> list_vpk_entries(std::span<const std::uint8_t> tree) {
  return walk_tree(
      tree, [](std::string_view) { return true; },
      [](std::string_view directory, std::string_view name, std::string_view extension) -> std::optional<std::string> {
        // Paths are listed as stored, without the is_safe_resource_path test.
        return join_entry_path(directory, name, extension);
      },
      [](const std::vector<VpkEntry>&) { return false; });
}

Result<std::optional<VpkEntry>> find_vpk_entry(std::span<const std::uint8_t> tree, std::string_view path) {
  // Split the wanted path the way the tree stores it, so that no other entry's path is ever built.
  const auto slash = path.rfind('/');
  // A path without a slash belongs to the root, which the tree stores as a single space.
  const std::string_view wanted_directory = slash == std::string_view::npos ? " " : path.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = file.rfind('.');
  const std::string_view wanted_name = dot == std::string_view::npos ? file : file.substr(0, dot);
  // The last dot splits the name, so "a.b.c" looks for name "a.b" with extension "c". A name
  // without a dot matches the tree's single-space extension.
  const std::string_view wanted_extension = dot == std::string_view::npos ? " " : file.substr(dot + 1);
  auto found = walk_tree(
      tree, [&](std::string_view extension) { return extension == wanted_extension; },
      [&](std::string_view directory, std::string_view name, std::string_view) -> std::optional<std::string> {
        if (directory != wanted_directory || name != wanted_name) return std::nullopt;
        // The caller's own path is returned as the entry's path.
        return std::string(path);
      },
      [](const std::vector<VpkEntry>& entries) { return !entries.empty(); });
  if (!found) return fail(found.error());
  // No match gives an empty optional, not an error.
  if (found->empty()) return std::optional<VpkEntry>{};
  return std::optional<VpkEntry>{std::move(found->front())};
}

Result<VpkDirectory> read_vpk_tree(const std::filesystem::path& directory_file) {
  auto file = open_read_only(directory_file);
  if (!file) return fail(file.error());
  // Both versions start with a 12-byte header: signature, version and tree length, little-endian.
  // Version 2 has 28 header bytes in all before the tree.
  std::uint8_t header[12];
  if (auto read = read_exact_at(file->fd(), header, sizeof header, 0); !read) return fail(read.error());
  const std::uint32_t signature = read_u32(header);
  const std::uint32_t version = read_u32(header + 4);
  if (signature != vpk_signature || (version != 1 && version != 2)) return fail("Unsupported VPK");
  const std::uint32_t tree_length = read_u32(header + 8);
  // The cap bounds the tree allocation before the file size is consulted.
  if (tree_length > max_tree_length) return fail("Invalid VPK tree length");
  struct stat info {};
  if (::fstat(file->fd(), &info) != 0) return fail(os_error_text(errno));
  const std::uint64_t header_length = version == 2 ? 28 : 12;
  // The file must hold at least the header and the whole tree.
  if (header_length + tree_length > static_cast<std::uint64_t>(info.st_size)) return fail("Invalid VPK tree length");

  VpkDirectory directory;
  // Data stored in the directory file itself begins right after the tree; read_entry_bytes adds
  // this base to such entries' offsets.
  directory.data_base = header_length + tree_length;
  directory.tree.resize(tree_length);
  if (auto read = read_exact_at(file->fd(), directory.tree.data(), tree_length, header_length); !read) {
    return fail(read.error());
  }
  // The directory file stays open, so entries stored in it need no second open.
  directory.files.files.emplace(vpk_directory_archive, std::move(*file));
  return directory;
}

Result<VpkDirectory> read_vpk_directory(const std::filesystem::path& directory_file) {
  auto directory = read_vpk_tree(directory_file);
  if (!directory) return fail(directory.error());
  auto entries = parse_vpk_directory(directory->tree);
  if (!entries) return fail(entries.error());
  directory->entries = std::move(*entries);
  return directory;
}

// The stem must end in "_dir". For "pak01_dir.vpk", index 12 gives "pak01_012.vpk" and index 1234
// gives "pak01_1234.vpk", since {:03} only pads.
Result<std::filesystem::path> vpk_archive_path(const std::filesystem::path& directory_file, std::uint16_t index) {
  const std::string stem = directory_file.stem().string();
  constexpr std::string_view dir_suffix = "_dir";
  if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()}) ||
      !stem.ends_with(dir_suffix)) {
    return fail("Invalid VPK directory path");
  }
  const std::string_view base(stem.data(), stem.size() - dir_suffix.size());
  return directory_file.parent_path() / fmt::format("{}_{:03}.vpk", base, index);
}

Result<std::vector<std::uint8_t>> read_vpk_entry_head(VpkArchiveFiles& files,
                                                      const std::filesystem::path& directory_file,
                                                      std::uint64_t data_base, const VpkEntry& entry) {
  // room is the part of the limit that the preload leaves free, never negative. A 100-byte preload
  // with a 200000-byte length reads 65436 more bytes, 65536 in all. A preload over the limit is
  // returned whole with nothing added.
  const std::uint64_t room = vpk_entry_head_limit - std::min(entry.preload.size(), vpk_entry_head_limit);
  return read_entry_bytes(files, directory_file, data_base, entry, std::min<std::uint64_t>(room, entry.length));
}

Result<std::vector<std::uint8_t>> read_vpk_entry(VpkArchiveFiles& files, const std::filesystem::path& directory_file,
                                                 std::uint64_t data_base, const VpkEntry& entry,
                                                 std::size_t max_bytes) {
  // The sum is taken in 64 bits, so a 32-bit length cannot wrap it. A max_bytes of zero refuses
  // every non-empty entry.
  if (entry.preload.size() + static_cast<std::uint64_t>(entry.length) > max_bytes)
    return fail("VPK entry is too large");
  return read_entry_bytes(files, directory_file, data_base, entry, entry.length);
}

}  // namespace velmora::vpk
