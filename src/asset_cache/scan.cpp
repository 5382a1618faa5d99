/*
 * Lists the cache entries below the data folder and sizes them without following any link. Blobs
 * are files named by 62 hex digits inside two-hex-digit subfolders of vps-assets-v1, flagged as
 * index entries when a "<name>.index" sibling exists. Models are entries of local-models-v1 whose
 * names pass is_cache_entry_key; they are sized as whole trees and dated by their entry.json.
 * Folders are read through descriptors with fstatat, so a link inside a tree leaves its size
 * unknown, and realpath comparisons check that a path sits directly in a folder.
 */
#include "asset_cache/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "model_cache/model_cache.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace velmora::asset_cache {

using model_cache::is_cache_entry_key;

namespace {

namespace fs = std::filesystem;

// Requires exactly length characters of 0-9, a-f or A-F: all_hex("3f", 2) holds, while "3g" and
// "3" fail.
bool all_hex(const std::string& name, std::size_t length) {
  if (name.size() != length) return false;
  for (const char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<struct stat> own_metadata(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The names directly in a folder; nothing when it cannot be listed.
struct Listed {
  std::string name;
  struct stat info;
};

// The entries directly in an open folder with their own metadata (links not followed); an entry
// that vanished meanwhile is left out. Nothing when the folder cannot be listed.
std::optional<std::vector<Listed>> list_at(int folder) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // passed and the caller's folder stays open. The duplicate is closed by hand only when fdopendir
  // fails.
  const int copy = ::dup(folder);
  if (copy < 0) return std::nullopt;
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return std::nullopt;
  }
  std::vector<Listed> entries;
  while (const dirent* child = ::readdir(listing)) {
    const std::string_view name = child->d_name;
    if (name == "." || name == "..") continue;
    Listed entry{std::string(name), {}};
    if (::fstatat(folder, child->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) == 0) entries.push_back(std::move(entry));
  }
  ::closedir(listing);
  return entries;
}

// A listed child that is no link has the listed folder as its canonical parent, so the direct
// children of a checked folder need only their own metadata.
std::optional<std::uint64_t> tree_size_at(int folder) {
  auto entries = list_at(folder);
  if (!entries) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& entry : *entries) {
    // A link anywhere in the tree makes the whole size unknown rather than being skipped.
    if (S_ISLNK(entry.info.st_mode)) return std::nullopt;
    std::optional<std::uint64_t> size = static_cast<std::uint64_t>(entry.info.st_size);
    if (S_ISDIR(entry.info.st_mode)) {
      platform::UniqueFd child = platform::open_folder_at(folder, entry.name);
      size = child.get() < 0 ? std::nullopt : tree_size_at(child.get());
    }
    // Unsigned overflow wraps below total: with total 2^64-10, adding 20 gives 10, so the size is
    // reported unknown.
    if (!size || total + *size < total) return std::nullopt;
    total += *size;
  }
  return total;
}

}  // namespace

CacheTime cache_time_of(const struct timespec& time) {
  // Seconds and nanoseconds become one nanosecond count: {2, 500000000} gives 2,500,000,000.
  return static_cast<CacheTime>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool is_cache_child(const fs::path& root, const fs::path& path) {
  auto info = own_metadata(path);
  // A link is refused before realpath runs, because realpath would follow it.
  if (!info || S_ISLNK(info->st_mode)) return false;
  auto canonical_root = canonical_path(root);
  auto canonical = canonical_path(path);
  if (!canonical_root || !canonical) return false;
  // has_relative_path rejects a bare "/". The parent comparison requires the path to sit directly
  // in root: data/vps-assets-v1 passes for data, but data/a/b does not.
  return canonical->has_relative_path() && canonical->parent_path() == *canonical_root;
}

std::optional<std::uint64_t> cache_tree_size(const fs::path& path) {
  auto info = own_metadata(path);
  if (!info || S_ISLNK(info->st_mode)) return std::nullopt;
  if (!S_ISDIR(info->st_mode)) return static_cast<std::uint64_t>(info->st_size);
  // O_NOFOLLOW makes the open fail if the last component became a link after lstat.
  platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  return tree_size_at(folder.get());
}

std::vector<CacheScanEntry> scan_asset_cache(const fs::path& data_dir) {
  std::vector<CacheScanEntry> entries;
  const fs::path vps = data_dir / "vps-assets-v1";
  platform::UniqueFd vps_fd;
  // If the blob root is a link or lies elsewhere, it is not opened and no blobs are listed.
  if (is_cache_child(data_dir, vps))
    vps_fd = platform::UniqueFd(::open(vps.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (vps_fd.get() >= 0) {
    for (const auto& sub : list_at(vps_fd.get()).value_or(std::vector<Listed>())) {
      if (!all_hex(sub.name, 2) || !S_ISDIR(sub.info.st_mode)) continue;
      platform::UniqueFd sub_fd = platform::open_folder_at(vps_fd.get(), sub.name);
      if (sub_fd.get() < 0) continue;
      auto files = list_at(sub_fd.get());
      if (!files) continue;
      std::set<std::string> markers;
      for (const auto& file : *files)
        if (!S_ISLNK(file.info.st_mode) && file.name.ends_with(".index")) markers.insert(file.name);
      for (const auto& file : *files) {
        if (!all_hex(file.name, 62) || S_ISLNK(file.info.st_mode) || S_ISDIR(file.info.st_mode)) continue;
        CacheScanEntry entry;
        entry.path = vps / sub.name / file.name;
        // Names read like "blob/ab/<62 hex digits>"; this is the form settings.clear stores.
        entry.name = "blob/" + sub.name + "/" + file.name;
        entry.size = static_cast<std::uint64_t>(file.info.st_size);
        entry.modified = cache_time_of(file.info.st_mtim);
        entry.index = markers.contains(file.name + ".index");
        entries.push_back(std::move(entry));
      }
    }
  }
  const fs::path models = data_dir / "local-models-v1";
  platform::UniqueFd models_fd;
  if (is_cache_child(data_dir, models))
    models_fd = platform::UniqueFd(::open(models.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (models_fd.get() >= 0) {
    for (const auto& model : list_at(models_fd.get()).value_or(std::vector<Listed>())) {
      if (!is_cache_entry_key(model.name) || S_ISLNK(model.info.st_mode)) continue;
      std::optional<std::uint64_t> size = static_cast<std::uint64_t>(model.info.st_size);
      // A model that is no folder, or whose entry.json is missing, keeps time 0 and so comes first
      // in the pass's oldest-first order.
      CacheTime modified = 0;
      if (S_ISDIR(model.info.st_mode)) {
        platform::UniqueFd folder = platform::open_folder_at(models_fd.get(), model.name);
        size = folder.get() < 0 ? std::nullopt : tree_size_at(folder.get());
        struct stat entry_info {};
        if (folder.get() >= 0 && ::fstatat(folder.get(), "entry.json", &entry_info, AT_SYMLINK_NOFOLLOW) == 0)
          modified = cache_time_of(entry_info.st_mtim);
      }
      // A model whose tree holds a link or cannot be opened or listed is left out of the scan
      // entirely.
      if (!size) continue;
      CacheScanEntry entry;
      entry.path = models / model.name;
      entry.name = "model/" + model.name;
      entry.key = model.name;
      entry.size = *size;
      entry.modified = modified;
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  // With a null buffer, realpath allocates its result with malloc, hence std::free as the deleter.
  // A missing path or a failed resolution gives nothing.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

}  // namespace velmora::asset_cache
