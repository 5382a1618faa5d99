#include "model_cache/entry_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "model_cache/model_cache.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"

namespace velmora::model_cache {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::uint32_t kPngChunkLengthLimit = 0x7FFF'FFFF;

std::uint32_t big_endian_32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// Walks the chunk heads only: the signature, IHDR first, and a whole IEND. A cut file ends before
// its IEND; bytes after it are no part of the image and are left to the reader.
bool is_whole_png(int fd, std::uint64_t size) {
  char signature[8];
  if (platform::read_full_at(fd, signature, sizeof signature, 0) != static_cast<ssize_t>(sizeof signature) ||
      std::string_view(signature, sizeof signature) != kPngSignature)
    return false;
  std::uint64_t at = sizeof signature;
  for (bool first = true; at + 12 <= size; first = false) {
    unsigned char head[8];
    if (platform::read_full_at(fd, head, sizeof head, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof head))
      return false;
    const std::uint32_t length = big_endian_32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (length > kPngChunkLengthLimit || (first && type != "IHDR")) return false;
    at += 12 + std::uint64_t{length};
    if (type == "IEND") return length == 0 && at <= size;
  }
  return false;
}

bool is_whole(int fd, std::string_view name) {
  if (name.ends_with(".glb")) return is_valid_glb(fd);
  if (!name.ends_with(".png")) return true;
  struct stat info {};
  return ::fstat(fd, &info) == 0 && is_whole_png(fd, static_cast<std::uint64_t>(info.st_size));
}

// A store that replaces an entry swaps its new folder in at the key and then deletes the old one,
// whose files vanish under a reader that opened it just before. Such a reader finds another
// folder at the path and looks there; missing again needs one more swap in that short while.
constexpr int kReplacedFolderLooks = 8;

bool replaced_meanwhile(int directory, const fs::path& folder) {
  struct stat opened {};
  struct stat now {};
  if (::fstat(directory, &opened) != 0 || ::lstat(folder.c_str(), &now) != 0) return false;
  return opened.st_dev != now.st_dev || opened.st_ino != now.st_ino;
}

}  // namespace

Result<platform::UniqueFd> open_entry_file(const fs::path& folder, std::string_view name) {
  if (!is_valid_asset_name(name)) return fail("invalid asset location");
  for (int look = 1;; ++look) {
    const platform::UniqueFd directory(platform::retry_on_eintr(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!directory.valid()) return fail("invalid asset location");
    platform::UniqueFd file = platform::open_regular_file_at(directory.get(), std::string(name));
    if (file.valid()) {
      if (!is_whole(file.get(), name)) return fail("damaged asset");
      return file;
    }
    if (errno != ENOENT || look == kReplacedFolderLooks || !replaced_meanwhile(directory.get(), folder))
      return fail("invalid asset location");
  }
}

Result<std::string> read_entry_file(const fs::path& folder, std::string_view name, std::uint64_t limit) {
  auto file = open_entry_file(folder, name);
  if (!file) return fail(std::move(file.error()));
  return read_limited(file->get(), limit);
}

bool cache_entry_has_bad_file(const std::map<std::string, std::string>& files, const fs::path& folder) {
  for (const auto& [asset, file_name] : files)
    if (!open_entry_file(folder, file_name)) return true;
  return false;
}

}  // namespace velmora::model_cache
