/*
 * Sets up one export on disk and tracks it for cancellation. begin_export_operation resolves the
 * destination and holds it open as a descriptor. It then makes a private work folder with a unique
 * name and registers the session's cancel atomic and workspace in a process-wide table, under its
 * lock. After that it builds the session, its "output" folder and the planned file names.
 * abort_export_operation flips the cancel state through that table from any thread.
 * remove_export_workspace and end_open_exports unregister sessions and remove work folders through
 * the held descriptors, and only when the name still refers to the same directory.
 */
#include "model_export/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "model_export/carried_texts.h"
#include "model_export/export_counter.h"
#include "model_export/export_files.h"
#include "model_export/names.h"
#include "model_export/work_leftovers.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"
#include "platform/poisonable_lock.h"
#include "platform/unicode.h"

namespace velmora::model_export {

using platform::PoisonableLock;

namespace fs = std::filesystem;
namespace {

constexpr const char* not_a_folder_text = "Export destination must be a folder.";
constexpr const char* cinema_missing_text =
    "The selected Cinema 4D installation was not found. Redshift needs Cinema 4D 2023 or newer.";
constexpr const char* clock_before_epoch_text = "second time provided was later than self";

// One table entry per session id: it shares the session's cancel atomic and workspace, so an abort
// or the program's end can reach them without the session itself.
struct Operation {
  SharedCancel cancel;
  std::shared_ptr<const ExportWorkspace> workspace;
};

struct Operations {
  PoisonableLock lock;
  std::map<std::string, Operation> entries;
};

// Never destroyed, like the queue whose sessions use it.
Operations& export_operations() {
  // Allocated and never freed, so end_open_exports, which runs from atexit, always finds a live
  // table.
  static Operations* const operations = new Operations;
  return *operations;
}

Result<fs::path> canonical_path(const fs::path& path) {
  // With a null buffer realpath allocates the result, which is copied and then freed. It fails for
  // a path that does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail(platform::system_message(errno));
  fs::path result(resolved);
  std::free(resolved);
  return result;
}

// Nanoseconds since 1970 in decimal, without the 64-bit overflow of the year 2554.
std::string nanoseconds_text(const timespec& now) {
  __extension__ using Wide = unsigned __int128;
  // Example: tv_sec 2 and tv_nsec 5 give 2000000005. A 128-bit product holds any non-negative
  // tv_sec times 10^9.
  Wide value = static_cast<Wide>(now.tv_sec) * 1'000'000'000u + static_cast<unsigned>(now.tv_nsec);
  std::string digits;
  // A do/while, so a value of zero still yields "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Removes the work folder through the held destination, and only while the name still stands for
// the folder the session made: a link or another folder put in its place stays.
void remove_work_folder(const ExportWorkspace& workspace) {
  struct stat held {
  }, named{};
  // If either stat fails, nothing is removed.
  if (::fstat(workspace.work.get(), &held) != 0) return;
  if (::fstatat(workspace.destination.get(), workspace.work_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  // The same device and inode prove the name still leads to the folder held open. lstat-style
  // AT_SYMLINK_NOFOLLOW makes a link at that name fail the S_ISDIR test.
  if (!S_ISDIR(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
  (void)platform::remove_tree_at(workspace.destination.get(), workspace.work_name);
}

Status make_folder(const fs::path& path, mode_t mode) {
  // The mode is further masked by the process umask.
  if (::mkdir(path.c_str(), mode) != 0) return fail(platform::system_message(errno));
  return {};
}

bool wants_cinema_projects(const records::ExportRequest& request) {
  using records::ExportTarget;
  return request.format == records::ExportFormat::dae && request.cinema_project &&
         (request.material_profile == ExportTarget::cinema4d_standard ||
          request.material_profile == ExportTarget::cinema4d_octane ||
          request.material_profile == ExportTarget::cinema4d_redshift);
}

// Redshift projects need a numbered release from 2023 on; "R21" and "2023.1" do not qualify.
bool redshift_capable(std::string_view version) {
  // One leading '+' is accepted: "+2023" qualifies, "2022" and "" do not.
  if (version.starts_with('+')) version.remove_prefix(1);
  if (version.empty()) return false;
  std::uint64_t value = 0;
  for (char c : version) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stops growth, so a long digit string can never overflow the 64-bit value.
    if (value > UINT32_MAX) return false;
  }
  return value > 2022;
}

Result<fs::path> choose_cinema_install(const records::ExportRequest& request, const CinemaInstallList& installs) {
  // A missing lister is treated as an empty list, which ends in cinema_missing_text.
  const auto list = installs ? installs() : std::vector<CinemaInstall>{};
  for (const auto& install : list) {
    // The first installation in list order that matches the requested version, if one was asked
    // for, and that passes the Redshift check for Redshift wins.
    if (request.cinema_version && install.version != *request.cinema_version) continue;
    if (request.material_profile == records::ExportTarget::cinema4d_redshift && !redshift_capable(install.version))
      continue;
    return install.c4dpy;
  }
  return fail(cinema_missing_text);
}

Status write_unreal_files(const fs::path& output) {
  for (const auto& [carried, written] : {std::pair{"unreal/velmora_unreal.py", "Velmora Import Unreal.py"},
                                         std::pair{"unreal/Read me.txt", "Read me.txt"}}) {
    const auto text = carried_text(carried);
    // A missing carried text stops the whole begin, and the session's cleanup then removes the
    // work folder.
    if (!text) return fail(carried_text_missing);
    if (auto written_file = write_export_file(output / written, *text); !written_file) return written_file;
  }
  return {};
}

// Plans every file with one set of taken names, compared in full Unicode lower case.
Status plan_files(ExportSession& session, const records::ExportRequest& request) {
  const fs::path output = session.work_dir / "output";
  const std::string extension = export_extension(request.format);
  std::set<std::string> taken;
  for (const auto& file : request.files) {
    fs::path folder = output;
    std::string base;
    if (file.combined) {
      folder = output / "All";
      if (auto made = make_folder(folder, 0777); !made) return made;
      base = session.name;
    } else {
      base = clean_export_name(file.name);
    }
    std::string candidate = base;
    // Names are taken across every folder, "All" included. Example: "Chair", "chair", "CHAIR"
    // become "Chair", "chair (2)" and "CHAIR (3)", because "chair (2)" is already taken in lower
    // case.
    for (std::uint64_t n = 2; taken.contains(platform::utf8_lowercase(candidate)); ++n)
      candidate = base + " (" + std::to_string(n) + ")";
    taken.insert(platform::utf8_lowercase(candidate));
    // Planned as not staged; stage_export_part sets the flag once the part is written.
    session.files.push_back({folder / (candidate + extension), file.animated, false});
  }
  return {};
}

}  // namespace

std::string export_extension(records::ExportFormat format) {
  switch (format) {
    case records::ExportFormat::glb:
      return ".glb";
    case records::ExportFormat::gltf:
      return ".gltf";
    case records::ExportFormat::fbx:
      return ".fbx";
    case records::ExportFormat::dae:
      return ".dae";
  }
  // Reached only for a value outside the listed enumerators.
  return ".glb";
}

void EndExportSession::operator()(ExportSession* session) const {
  if (!session) return;
  remove_export_workspace(*session);
  delete session;
}

static Result<SessionHandle> begin_steps(const fs::path& destination, const records::ExportRequest& request,
                                         std::optional<fs::path> blender_exe,
                                         const CinemaInstallList& cinema_installs) {
  // The canonical form is stored in the session, so work_dir has no links or relative parts.
  auto canonical = canonical_path(destination);
  if (!canonical) return fail(std::move(canonical.error()));
  auto workspace = std::make_shared<ExportWorkspace>();
  // If the last component became a link after realpath, O_NOFOLLOW makes the open fail with ELOOP.
  workspace->destination.reset(::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!workspace->destination.valid()) {
    if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) return fail(not_a_folder_text);
    return fail(platform::system_message(errno));
  }
  const int destination_fd = workspace->destination.get();
  std::optional<fs::path> cinema_install;
  // The installation is chosen before any folder is made, so a missing one leaves nothing on disk.
  if (wants_cinema_projects(request)) {
    auto chosen = choose_cinema_install(request, cinema_installs);
    if (!chosen) return fail(std::move(chosen.error()));
    cinema_install = std::move(*chosen);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // nanoseconds_text converts seconds to an unsigned type, so a negative time must not reach it.
  if (now.tv_sec < 0) return fail(clock_before_epoch_text);
  // Process id, wall time and a counter, for example "4321-1000000005-7", keep ids apart across
  // processes and within one.
  const std::string id =
      std::to_string(::getpid()) + "-" + nanoseconds_text(now) + "-" + std::to_string(next_export_counter());
  // A killed program's work folders would otherwise stay here for good.
  remove_stale_work_folders(destination_fd);
  workspace->work_name = work_dir_prefix + id;
  const char* work_name = workspace->work_name.c_str();
  // Private to this user: tools read scripts from here.
  if (::mkdirat(destination_fd, work_name, 0700) != 0) return fail(platform::system_message(errno));
  workspace->work.reset(::openat(destination_fd, work_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!workspace->work.valid()) {
    const int error = errno;
    ::unlinkat(destination_fd, work_name, AT_REMOVEDIR);
    return fail(platform::system_message(error));
  }
  static std::once_flag end_registered;
  // Registered once per process, however many exports begin.
  std::call_once(end_registered, [] { std::atexit(end_open_exports); });

  auto cancel = std::make_shared<std::atomic<CancelState>>(CancelState::running);
  {
    auto& operations = export_operations();
    PoisonableLock::Guard guard(operations.lock);
    if (guard.poisoned()) {
      // Still no session handle here, so the folder is removed by hand before failing.
      remove_work_folder(*workspace);
      return fail(operations_unavailable_text);
    }
    // From the handle below on, every failing return destroys the handle, whose deleter
    // unregisters the id and removes the work folder.
    operations.entries[id] = {cancel, workspace};
  }
  const fs::path work_dir = *canonical / workspace->work_name;
  SessionHandle session(new ExportSession{id,
                                          *canonical,
                                          work_dir,
                                          std::move(workspace),
                                          clean_export_name(request.name),
                                          request.english,
                                          {},
                                          std::move(blender_exe),
                                          std::move(cinema_install),
                                          request.format,
                                          request.material_profile,
                                          std::move(cancel)});
  const fs::path output = work_dir / "output";
  // The result the user keeps: ordinary permissions; the work folder around it stays private.
  if (auto made = make_folder(output, 0777); !made) return fail(std::move(made.error()));
  // The Unreal import script and read-me go only into FBX exports for the Unreal Engine 5 profile.
  if (request.format == records::ExportFormat::fbx &&
      request.material_profile == records::ExportTarget::unreal_engine_5) {
    if (auto written = write_unreal_files(output); !written) return fail(std::move(written.error()));
  }
  if (auto planned = plan_files(*session, request); !planned) return fail(std::move(planned.error()));
  return session;
}

Result<SessionHandle> begin_export_operation(const fs::path& destination, const records::ExportRequest& request,
                                             std::optional<fs::path> blender_exe,
                                             const CinemaInstallList& cinema_installs) {
  auto session = begin_steps(destination, request, std::move(blender_exe), cinema_installs);
  // A destination path near the system's limit leaves no room for the work folder's files.
  if (!session && session.error() == platform::system_message(ENAMETOOLONG))
    return fail(name_too_long_text(request.english));
  return session;
}

Status abort_export_operation(const std::string& id) {
  auto& operations = export_operations();
  PoisonableLock::Guard guard(operations.lock);
  if (guard.poisoned()) return fail(operations_unavailable_text);
  auto it = operations.entries.find(id);
  // An unknown or already ended id is not an error.
  if (it == operations.entries.end()) return {};
  auto expected = CancelState::running;
  // Only running becomes cancelled; a finishing session keeps moving its result.
  it->second.cancel->compare_exchange_strong(expected, CancelState::cancelled);
  return {};
}

void remove_export_workspace(const ExportSession& session) {
  {
    auto& operations = export_operations();
    PoisonableLock::Guard guard(operations.lock);
    // With a poisoned lock the entry stays, but the folder is still removed.
    if (!guard.poisoned()) operations.entries.erase(session.id);
  }
  if (session.workspace) remove_work_folder(*session.workspace);
}

void end_open_exports() {
  std::vector<std::shared_ptr<const ExportWorkspace>> open;
  {
    auto& operations = export_operations();
    PoisonableLock::Guard guard(operations.lock);
    if (guard.poisoned()) return;
    for (const auto& [id, entry] : operations.entries) {
      auto state = CancelState::running;
      // Running sessions are cancelled here, already cancelled ones are collected too, and
      // finishing ones are left alone.
      if (entry.cancel->compare_exchange_strong(state, CancelState::cancelled) || state == CancelState::cancelled)
        open.push_back(entry.workspace);
    }
  }
  // Removal happens after the lock is released; the shared pointers keep the descriptors open even
  // if the sessions end meanwhile.
  for (const auto& workspace : open) remove_work_folder(*workspace);
}

}  // namespace velmora::model_export
