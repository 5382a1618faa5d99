#include "model_export/work_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model_export/operations.h"
#include "platform/fd_io.h"
#include "platform/leftovers.h"
#include "platform/unique_fd.h"

namespace velmora::model_export {
namespace fs = std::filesystem;
namespace {

// A work folder is named after its process id, the time and a counter.
constexpr int work_name_numbers = 2;
// Enough for every destination a user exports to; the oldest go first.
constexpr std::size_t max_listed = 64;

// The list file, locked for one read-and-write; paths are separated by NUL bytes, the one byte no
// path can hold.
struct LockedList {
  platform::UniqueFd fd;

  explicit LockedList(const fs::path& data_dir) {
    fd.reset(::open((data_dir / export_destinations_file).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid() && ::flock(fd.get(), LOCK_EX) != 0) fd.reset();
  }

  std::vector<std::string> read() const {
    std::vector<std::string> paths;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return paths;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t count = platform::read_full_at(fd.get(), text.data(), text.size(), 0);
    if (count < 0) return paths;
    text.resize(static_cast<std::size_t>(count));
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\0', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) paths.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  }

  void write(const std::vector<std::string>& paths) const {
    std::string text;
    for (const auto& path : paths) text += path + '\0';
    if (::ftruncate(fd.get(), 0) == 0) (void)::pwrite(fd.get(), text.data(), text.size(), 0);
  }
};

// The folder at an absolute path, opened one component at a time without following a link.
platform::UniqueFd open_without_links(const fs::path& path) {
  platform::UniqueFd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& part : path.relative_path()) {
    if (!folder.valid()) break;
    folder = platform::open_folder_at(folder.get(), part.string());
  }
  return folder;
}

bool holds_work_folders(int destination) {
  platform::UniqueFd copy(::dup(destination));
  DIR* listing = copy.valid() ? ::fdopendir(copy.release()) : nullptr;
  if (!listing) return false;
  ::rewinddir(listing);  // the copy shares a position that the sweep left at the end
  bool found = false;
  while (const dirent* child = ::readdir(listing))
    if (std::string_view(child->d_name).starts_with(work_dir_prefix)) found = true;
  ::closedir(listing);
  return found;
}

}  // namespace

void remove_stale_work_folders(int destination) {
  platform::remove_stale_entries_at(destination, work_dir_prefix, work_name_numbers);
}

void remember_export_destination(const fs::path& data_dir, const fs::path& destination) {
  LockedList list(data_dir);
  if (!list.fd.valid()) return;
  auto paths = list.read();
  if (std::find(paths.begin(), paths.end(), destination.native()) != paths.end()) return;
  paths.push_back(destination.native());
  if (paths.size() > max_listed) paths.erase(paths.begin(), paths.end() - max_listed);
  list.write(paths);
}

void remove_export_leftovers(const fs::path& data_dir) {
  LockedList list(data_dir);
  if (!list.fd.valid()) return;
  std::vector<std::string> kept;
  for (const auto& path : list.read()) {
    if (!fs::path(path).is_absolute()) continue;
    platform::UniqueFd destination = open_without_links(path);
    if (!destination.valid()) continue;
    remove_stale_work_folders(destination.get());
    // Work folders of a running export, or ones that could not be removed, keep the entry.
    if (holds_work_folders(destination.get())) kept.push_back(path);
  }
  list.write(kept);
}

}  // namespace velmora::model_export
