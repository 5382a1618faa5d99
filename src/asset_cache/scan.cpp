#include "asset_cache/scan.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "model_cache/model_cache.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool all_hex(const std::string& name, std::size_t length) {
  if (name.size() != length) return false;
  for (const char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

std::optional<struct stat> own_metadata(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The names directly in a folder; nothing when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    names.push_back(entries->path().filename().string());
  }
  return names;
}

}  // namespace

CacheTime cache_time_of(const struct timespec& time) {
  return static_cast<CacheTime>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool is_cache_child(const fs::path& root, const fs::path& path) {
  auto info = own_metadata(path);
  if (!info || S_ISLNK(info->st_mode)) return false;
  auto canonical_root = canonical_path(root);
  auto canonical = canonical_path(path);
  if (!canonical_root || !canonical) return false;
  return canonical->has_relative_path() && canonical->parent_path() == *canonical_root;
}

std::optional<std::uint64_t> cache_tree_size(const fs::path& path) {
  auto info = own_metadata(path);
  if (!info || S_ISLNK(info->st_mode)) return std::nullopt;
  if (!S_ISDIR(info->st_mode)) return static_cast<std::uint64_t>(info->st_size);
  auto names = list_names(path);
  if (!names) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& name : *names) {
    const fs::path child = path / name;
    if (!is_cache_child(path, child)) return std::nullopt;
    auto size = cache_tree_size(child);
    if (!size || total + *size < total) return std::nullopt;
    total += *size;
  }
  return total;
}

std::vector<CacheScanEntry> scan_asset_cache(const fs::path& data_dir) {
  std::vector<CacheScanEntry> entries;
  const fs::path vps = data_dir / "vps-assets-v1";
  if (is_cache_child(data_dir, vps)) {
    for (const auto& sub_name : list_names(vps).value_or(std::vector<std::string>())) {
      const fs::path sub = vps / sub_name;
      if (!all_hex(sub_name, 2) || !is_cache_child(vps, sub)) continue;
      auto files = list_names(sub);
      if (!files) continue;
      for (const auto& file_name : *files) {
        const fs::path file = sub / file_name;
        if (!all_hex(file_name, 62) || !is_cache_child(sub, file)) continue;
        auto info = own_metadata(file);
        if (!info || S_ISDIR(info->st_mode)) continue;
        CacheScanEntry entry;
        entry.path = file;
        entry.name = "blob/" + sub_name + "/" + file_name;
        entry.size = static_cast<std::uint64_t>(info->st_size);
        entry.modified = cache_time_of(info->st_mtim);
        entry.index = is_cache_child(sub, sub / (file_name + ".index"));
        entries.push_back(std::move(entry));
      }
    }
  }
  const fs::path models = data_dir / "local-models-v1";
  if (is_cache_child(data_dir, models)) {
    for (const auto& name : list_names(models).value_or(std::vector<std::string>())) {
      const fs::path folder = models / name;
      if (!is_cache_entry_key(name) || !is_cache_child(models, folder)) continue;
      auto size = cache_tree_size(folder);
      if (!size) continue;
      CacheScanEntry entry;
      entry.path = folder;
      entry.name = "model/" + name;
      entry.key = name;
      entry.size = *size;
      if (auto info = own_metadata(folder / "entry.json")) entry.modified = cache_time_of(info->st_mtim);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace velmora
