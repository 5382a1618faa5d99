#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A run of decimal digits at the front of text; nothing when text does not start with one.
std::optional<std::string_view> leading_digits(std::string_view text) {
  const std::size_t end = text.find_first_not_of("0123456789");
  if (end == 0) return std::nullopt;
  return text.substr(0, end);
}

// Only "no such process" means a process has ended: one we may not signal is still alive.
bool ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// In a folder shared with other users, such as /tmp, their process ids say nothing about their entries.
bool ours(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid == ::geteuid();
}

std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(::dup(folder));
  if (!listing) return names;
  // The copy shares the position of folder, which an earlier listing left at the end.
  ::rewinddir(listing);
  while (const dirent* child = ::readdir(listing)) {
    const std::string_view name = child->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace

std::optional<pid_t> numbered_name_owner(std::string_view name, std::string_view prefix, int numbers) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  const auto pid_digits = leading_digits(rest);
  if (!pid_digits) return std::nullopt;
  rest.remove_prefix(pid_digits->size());
  for (int i = 0; i < numbers; ++i) {
    if (!rest.starts_with('-')) return std::nullopt;
    const auto digits = leading_digits(rest.substr(1));
    if (!digits) return std::nullopt;
    rest.remove_prefix(1 + digits->size());
  }
  if (!rest.empty()) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(pid_digits->data(), pid_digits->data() + pid_digits->size(), pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<pid_t> staging_name_owner(std::string_view name, std::string_view prefix) {
  return numbered_name_owner(name, prefix, 1);
}

void remove_stale_stages(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const auto owner = staging_name_owner(entries->path().filename().string(), prefix);
    if (!owner || !ended(*owner)) continue;
    std::error_code ignored;
    // remove_all removes a link itself and does not descend through links below.
    fs::remove_all(entries->path(), ignored);
  }
}

void remove_stale_entries_at(int folder, std::string_view prefix, int numbers) {
  for (const auto& name : names_in(folder)) {
    const auto owner = numbered_name_owner(name, prefix, numbers);
    if (owner && ended(*owner) && ours(folder, name)) (void)remove_tree_at(folder, name);
  }
}

void remove_stale_entries_below(int folder, std::string_view prefix, int numbers) {
  for (const auto& name : names_in(folder)) {
    if (const auto owner = numbered_name_owner(name, prefix, numbers)) {
      if (ended(*owner) && ours(folder, name)) (void)remove_tree_at(folder, name);
      continue;
    }
    const UniqueFd child = open_folder_at(folder, name);
    if (child.valid()) remove_stale_entries_below(child.get(), prefix, numbers);
  }
}

bool remove_tree_at(int parent, const std::string& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
  UniqueFd folder = open_folder_at(parent, name);
  if (!folder.valid()) return false;
  bool removed = true;
  for (const auto& child : names_in(folder.get())) removed = remove_tree_at(folder.get(), child) && removed;
  return removed && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace velmora::platform
