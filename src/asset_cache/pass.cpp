#include "asset_cache/pass.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <string_view>
#include <vector>

#include "asset_cache/gate.h"
#include "asset_cache/settings.h"
#include "model_cache/model_cache.h"
#include "platform/cache_folder.h"
#include "platform/fd_io.h"
#include "platform/leftovers.h"
#include "platform/unique_fd.h"

namespace velmora::asset_cache {

using model_cache::cache_stage_prefix;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view trash_prefix = ".trash-";
constexpr std::string_view partial_prefix = ".partial-";
std::atomic<std::uint64_t> trash_counter{0};

// Clears the maintaining flag on every way out of a pass.
struct PassEnd {
  ~PassEnd() { end_asset_cache_maintenance(); }
};

// Moves the entry aside under a name no reader looks up, then removes it.
bool delete_entry_at(int folder, const std::string& name) {
  const std::string aside =
      std::string(trash_prefix) + std::to_string(::getpid()) + "-" + std::to_string(trash_counter.fetch_add(1));
  if (::renameat(folder, name.c_str(), folder, aside.c_str()) != 0) return false;
  return platform::remove_tree_at(folder, aside);
}

// The folder chain of an entry below the data folder, opened link by link without following one.
platform::UniqueFd open_entry_folder(int data, const CacheScanEntry& entry) {
  if (entry.key) return platform::open_folder_at(data, "local-models-v1");
  platform::UniqueFd vps = platform::open_folder_at(data, "vps-assets-v1");
  if (vps.get() < 0) return vps;
  return platform::open_folder_at(vps.get(), entry.path.parent_path().filename().string());
}

// A leftover of an ended process, old enough that no write of it can still be finishing.
bool is_stale_leftover(int folder, const std::string& name, std::string_view prefix, CacheTime now) {
  const auto owner = platform::staging_name_owner(name, prefix);
  if (!owner || ::kill(*owner, 0) == 0 || errno != ESRCH) return false;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return now - cache_time_of(info.st_mtim) >= minimum_age;
}

std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(::dup(folder));
  if (!listing) return names;
  while (const dirent* child = ::readdir(listing)) {
    const std::string_view name = child->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

bool is_leftover_name(std::string_view name) {
  return name.starts_with(partial_prefix) || name.starts_with(trash_prefix);
}

// Partial downloads, half-built models and deletions cut short by a crash would otherwise grow
// the disk use past the limit for good. Anything but a plain folder or file where the cache keeps
// its own (a link, a folder in a blob's place, a pipe) is damage that no reader trusts: it goes
// whatever its age, a link itself, never what it leads to.
void remove_leftovers_and_damage(int data, CacheTime now) {
  if (platform::UniqueFd vps = platform::open_folder_at(data, "vps-assets-v1"); vps.get() >= 0) {
    for (const auto& sub_name : names_in(vps.get())) {
      if (!platform::remove_untrusted_at(vps.get(), sub_name, platform::OwnEntry::folder)) continue;
      platform::UniqueFd sub = platform::open_folder_at(vps.get(), sub_name);
      if (sub.get() < 0) continue;
      for (const auto& name : names_in(sub.get())) {
        if (!is_leftover_name(name)) {
          (void)platform::remove_untrusted_at(sub.get(), name, platform::OwnEntry::file);
          continue;
        }
        for (std::string_view prefix : {partial_prefix, trash_prefix})
          if (is_stale_leftover(sub.get(), name, prefix, now)) (void)platform::remove_tree_at(sub.get(), name);
      }
    }
  }
  if (platform::UniqueFd models = platform::open_folder_at(data, "local-models-v1"); models.get() >= 0) {
    for (const auto& name : names_in(models.get())) {
      if (model_cache::is_cache_entry_key(name))
        (void)platform::remove_untrusted_at(models.get(), name, platform::OwnEntry::folder);
      for (std::string_view prefix : {std::string_view(cache_stage_prefix), trash_prefix})
        if (is_stale_leftover(models.get(), name, prefix, now)) (void)platform::remove_tree_at(models.get(), name);
    }
  }
}

// The entry lies where its name says: below the data folder with no link on the way.
bool in_place(const fs::path& data_dir, const CacheScanEntry& entry) {
  auto data = canonical_path(data_dir);
  auto canonical = canonical_path(entry.path);
  if (!data || !canonical) return false;
  return *data / entry.path.lexically_relative(data_dir) == *canonical;
}

bool too_young(CacheTime modified, CacheTime now) {
  if (modified > now) return true;
  return (now - modified) / 1'000'000'000 < minimum_age / 1'000'000'000;
}

}  // namespace

CacheTime cache_time_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status enforce_asset_cache(const fs::path& data_dir, records::Settings& settings, std::uint64_t limit_bytes,
                           CacheTime now) {
  auto begun = begin_asset_cache_maintenance();
  if (!begun) return fail(std::move(begun.error()));
  if (!*begun) return {};
  const PassEnd pass_end;
  const std::set<std::string>& leased = **begun;

  platform::UniqueFd data(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (data.get() >= 0) remove_leftovers_and_damage(data.get(), now);

  std::vector<CacheScanEntry> entries = scan_asset_cache(data_dir);
  std::set<std::string> scanned;
  for (const auto& entry : entries) scanned.insert(entry.name);
  std::erase_if(settings.clear, [&](const std::string& name) { return !scanned.contains(name); });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CacheScanEntry& a, const CacheScanEntry& b) { return a.modified < b.modified; });

  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.size;
  if (total > limit_bytes && settings.clear.empty()) asset_cache_capacity_reached() = true;
  if (data.get() < 0) return {};

  for (const auto& entry : entries) {
    const bool named = settings.clear.contains(entry.name);
    if (!named && (entry.index || total <= limit_bytes)) continue;
    if (entry.key && leased.contains(*entry.key)) continue;
    if (too_young(entry.modified, now)) continue;
    if (!in_place(data_dir, entry)) continue;
    const fs::path check_root = entry.key ? data_dir / "local-models-v1" : entry.path.parent_path();
    if (!is_cache_child(check_root, entry.path) || !cache_tree_size(entry.path)) continue;
    platform::UniqueFd folder = open_entry_folder(data.get(), entry);
    if (folder.get() < 0 || !delete_entry_at(folder.get(), entry.path.filename().string())) continue;
    if (entry.index) (void)::unlinkat(folder.get(), (entry.path.filename().string() + ".index").c_str(), 0);
    total = total > entry.size ? total - entry.size : 0;
    settings.clear.erase(entry.name);
  }
  return {};
}

}  // namespace velmora::asset_cache
