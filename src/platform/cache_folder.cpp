/*
 * Opens chains of cache folders one name at a time, each relative to the previous descriptor and
 * with O_NOFOLLOW below base. A name swapped for a link partway through therefore cannot redirect
 * the chain. When an open fails, fstatat without following explains whether a link or a non-folder
 * stood there. remove_untrusted_at clears anything at a cache's own name that is not the expected
 * plain kind, and open_own_folder_at runs that clearing before making and opening the folder.
 */
#include "platform/cache_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/eintr.h"
#include "platform/leftovers.h"

namespace velmora::platform {
namespace {

// A link is reported as a link; any other non-folder is reported as not a folder.
std::string refusal(const std::filesystem::path& place, mode_t mode) {
  return place.string() + (S_ISLNK(mode) ? " — ссылка, а не папка" : " — не папка");
}

}  // namespace

Result<UniqueFd> open_cache_folder(const std::filesystem::path& base, std::initializer_list<std::string_view> names) {
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) return fail(error.message());
  UniqueFd folder(retry_on_eintr([&] { return ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder.valid()) return fail(system_message(errno));
  std::filesystem::path place = base;
  for (const std::string_view name : names) {
    const std::string child(name);
    place /= child;
    // EEXIST is accepted here, and the following openat decides whether what exists is a usable
    // folder.
    if (::mkdirat(folder.get(), child.c_str(), 0777) != 0 && errno != EEXIST) return fail(system_message(errno));
    UniqueFd next(retry_on_eintr(
        [&] { return ::openat(folder.get(), child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!next.valid()) {
      const int cause = errno;
      struct stat info {};
      // ELOOP comes from O_NOFOLLOW meeting a link and ENOTDIR from O_DIRECTORY meeting a
      // non-folder; the lstat-style check names which one it was.
      if ((cause == ELOOP || cause == ENOTDIR) &&
          ::fstatat(folder.get(), child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(refusal(place, info.st_mode));
      return fail(system_message(cause));
    }
    // Each step closes the previous level's descriptor. With an empty names list, the base folder
    // itself is returned.
    folder = std::move(next);
  }
  return folder;
}

Status refuse_linked_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat does not follow a final link, so a link at folder is refused rather than checked
  // through.
  if (::lstat(folder.c_str(), &info) != 0) return errno == ENOENT ? Status{} : fail(system_message(errno));
  if (!S_ISDIR(info.st_mode)) return fail(refusal(folder, info.st_mode));
  return {};
}

bool remove_untrusted_at(int folder, const std::string& name, OwnEntry kind) {
  struct stat info {};
  // An entry that is already gone counts as success.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (kind == OwnEntry::file ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode)) return true;
  // A folder standing in a file's place is removed with everything below it.
  if (S_ISDIR(info.st_mode)) return remove_tree_at(folder, name);
  // unlinkat without AT_REMOVEDIR leaves a folder that was swapped in meanwhile.
  return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

Result<UniqueFd> open_own_folder_at(int parent, const std::string& name) {
  // The order is clear, make, then open with O_NOFOLLOW, so a link planted between the steps makes
  // the open fail rather than be followed.
  if (!remove_untrusted_at(parent, name, OwnEntry::folder)) return fail(system_message(errno));
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(system_message(errno));
  UniqueFd folder(
      retry_on_eintr([&] { return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!folder.valid()) return fail(system_message(errno));
  return folder;
}

}  // namespace velmora::platform
