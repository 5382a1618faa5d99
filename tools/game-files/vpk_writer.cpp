/*
 * Builds VPK directory and numbered archive images in memory and writes them to disk. build_vpk
 * splits each entry path into extension, folder and name, and groups the entries on those three
 * levels. It then emits the tree as null-terminated strings with a fixed record per file. Each
 * file's bytes after its preload go either into inline data after the tree or into a numbered
 * archive buffer. write_vpk writes the directory file and then one file per archive index through
 * write_file, which also stamps the given modification time. All integers are written
 * little-endian.
 */
#include "vpk_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/fd_io.h"

namespace velmora::game_files {
namespace {

// Little-endian, low byte first: 0x1234 is written as 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Little-endian: 0x55AA1234 is written as 34 12 AA 55.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// Every name in the tree ends with one zero byte, and an empty string (a lone zero) ends each
// list.
void put_string(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

struct SplitPath {
  std::string extension;
  std::string folder;
  std::string name;
};

// Splits at the last '/' and then at the last '.' of the file part, so "materials/wood.v.vmat"
// gives folder "materials", name "wood.v" and extension "vmat". "readme" gives folder " ",
// extension " " and name "readme".
SplitPath split_path(const std::string& path) {
  SplitPath split;
  const auto slash = path.rfind('/');
  // The archive's root folder is written as a single blank.
  std::string file = path;
  split.folder.assign(1, ' ');
  if (slash != std::string::npos) {
    split.folder = std::string(path, 0, slash);
    file = std::string(path, slash + 1);
  }
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) {
    split.extension.assign(1, ' ');
    split.name = file;
  } else {
    split.extension = file.substr(dot + 1);
    split.name = file.substr(0, dot);
  }
  return split;
}

}  // namespace

VpkImage build_vpk(const std::vector<VpkSourceEntry>& entries, std::uint32_t version) {
  // extension -> folder -> entry indexes, keeping first-appearance order at each level.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::size_t>>>>> groups;
  // These maps give each extension, and each (extension, folder) pair, its slot in `groups`.
  // Because folders are keyed with their extension, one folder under two extensions gets two
  // separate slots.
  std::map<std::string, std::size_t> extension_slot;
  std::map<std::pair<std::string, std::string>, std::size_t> folder_slot;
  std::vector<SplitPath> splits;
  splits.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The splits are kept by entry index so that the name part can be written later without
    // splitting again.
    splits.push_back(split_path(entries[i].path));
    const auto& s = splits.back();
    // try_emplace stores the next group index only the first time an extension is seen; later
    // entries get the slot that already exists.
    auto [ext_it, new_ext] = extension_slot.try_emplace(s.extension, groups.size());
    if (new_ext) groups.push_back({s.extension, {}});
    auto& folders = groups[ext_it->second].second;
    auto [folder_it, new_folder] = folder_slot.try_emplace({s.extension, s.folder}, folders.size());
    if (new_folder) folders.push_back({s.folder, {}});
    folders[folder_it->second].second.push_back(i);
  }

  VpkImage image;
  std::vector<std::uint8_t> tree;
  std::vector<std::uint8_t> inline_data;
  for (const auto& [extension, folders] : groups) {
    put_string(tree, extension);
    for (const auto& [folder, indexes] : folders) {
      put_string(tree, folder);
      for (const std::size_t i : indexes) {
        const auto& entry = entries[i];
        // The preload is capped at the content size, so a preload_bytes larger than the content
        // stores the whole file in the tree with rest 0.
        const std::size_t preload = std::min<std::size_t>(entry.preload_bytes, entry.content.size());
        const std::size_t rest = entry.content.size() - preload;
        put_string(tree, splits[i].name);
        // The CRC32 covers the whole content, preload bytes included.
        put_u32(tree,
                static_cast<std::uint32_t>(crc32(0, entry.content.data(), static_cast<uInt>(entry.content.size()))));
        put_u16(tree, static_cast<std::uint16_t>(preload));
        std::vector<std::uint8_t>& target = entry.archive ? image.archives[*entry.archive] : inline_data;
        // Archive index 0x7FFF marks data kept in the directory file after the tree.
        put_u16(tree, entry.archive.value_or(0x7FFF));
        // The offset is the target's size before this entry's bytes are appended, so data lie back
        // to back in tree order. Inline offsets count from the end of the tree.
        put_u32(tree, static_cast<std::uint32_t>(target.size()));
        put_u32(tree, static_cast<std::uint32_t>(rest));
        // The record ends with the 0xFFFF terminator.
        put_u16(tree, 0xFFFF);
        // Preload bytes sit in the tree directly after their record.
        tree.insert(tree.end(), entry.content.begin(), entry.content.begin() + static_cast<std::ptrdiff_t>(preload));
        target.insert(target.end(), entry.content.begin() + static_cast<std::ptrdiff_t>(preload), entry.content.end());
      }
      // Ends this folder's file list.
      tree.push_back(0);
    }
    // Ends this extension's folder list.
    tree.push_back(0);
  }
  // Ends the extension list and so the tree.
  tree.push_back(0);

  // The tree length excludes the header.
  image.tree_length = static_cast<std::uint32_t>(tree.size());
  // Version 2 writes seven u32 fields (28 bytes). Every other version gets the three-field,
  // 12-byte header.
  image.header_length = version == 2 ? 28 : 12;
  put_u32(image.directory, 0x55AA1234);
  put_u32(image.directory, version);
  put_u32(image.directory, image.tree_length);
  if (version == 2) {
    // Only the file data section has a size: the inline data. Every other section is declared
    // empty.
    put_u32(image.directory, static_cast<std::uint32_t>(inline_data.size()));  // file data section
    put_u32(image.directory, 0);                                               // archive MD5 section
    put_u32(image.directory, 0);                                               // other MD5 section
    put_u32(image.directory, 0);                                               // signature section
  }
  // The directory file is laid out as header, then tree, then inline data.
  image.directory.insert(image.directory.end(), tree.begin(), tree.end());
  image.directory.insert(image.directory.end(), inline_data.begin(), inline_data.end());
  return image;
}

// Opens the file with truncation, writes every byte, then sets its times through the open
// descriptor.
Status write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::int64_t mtime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fmt::format("{}: {}", path.string(), std::system_category().message(errno)));
  // write_all reports failure as a nonzero errno value; the descriptor is closed before returning.
  if (const int error = platform::write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    ::close(fd);
    return fail(fmt::format("{}: {}", path.string(), std::system_category().message(error)));
  }
  // Both the access time and the modification time are set to mtime, with zero nanoseconds.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  const bool timed = ::futimens(fd, times) == 0;
  // errno is saved before close, because close may overwrite it.
  const int error = errno;
  ::close(fd);
  if (!timed) return fail(fmt::format("{}: {}", path.string(), std::system_category().message(error)));
  return {};
}

Status write_vpk(const std::filesystem::path& directory_file, const VpkImage& image, std::int64_t mtime) {
  std::string stem = directory_file.stem().string();
  // "pak01_dir.vpk" gives stem "pak01", and archive 3 is then written as "pak01_003.vpk". A stem
  // without "_dir" is kept whole.
  if (stem.ends_with("_dir")) stem.resize(stem.size() - 4);
  // The directory file is written first. The first failure is returned at once and leaves the
  // files already written in place.
  if (auto written = write_file(directory_file, image.directory, mtime); !written) return written;
  for (const auto& [index, bytes] : image.archives) {
    const auto path = directory_file.parent_path() / fmt::format("{}_{:03}.vpk", stem, index);
    if (auto written = write_file(path, bytes, mtime); !written) return written;
  }
  return {};
}

}  // namespace velmora::game_files
