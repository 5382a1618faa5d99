#pragma once
// One export's place on disk and its cancel switch: the work folder inside the destination, the
// planned output files, and the process-wide table through which an abort reaches a session from
// another thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"
#include "records/ipc_requests.h"

namespace velmora::model_export {

inline constexpr const char* work_dir_prefix = ".Velmora-export-";
inline constexpr const char* operations_unavailable_text = "Export operations are unavailable.";
inline constexpr const char* export_cancelled_text = "Export cancelled.";

// Changes at most once, from running to cancelled (an abort) or to finishing (the final move).
enum class CancelState : std::uint8_t { running = 0, cancelled = 1, finishing = 2 };
using SharedCancel = std::shared_ptr<std::atomic<CancelState>>;

struct PlannedFile {
  std::filesystem::path path;  // inside the work folder's "output"
  bool animated = false;
  bool staged = false;
};

// The destination and the work folder, held open from the begin: the result is moved and the work
// folder removed through them, so a destination swapped for a link meanwhile is never followed.
struct ExportWorkspace {
  platform::UniqueFd destination;
  platform::UniqueFd work;
  std::string work_name;  // work_dir_prefix + id
};

struct ExportSession {
  std::string id;
  std::filesystem::path destination;  // canonical
  std::filesystem::path work_dir;
  std::shared_ptr<const ExportWorkspace> workspace;  // also held by export_operations
  std::string name;
  bool english = false;  // the language of the user's texts
  std::vector<PlannedFile> files;
  std::optional<std::filesystem::path> blender_exe;
  std::optional<std::filesystem::path> cinema_install;  // c4dpy of the chosen installation
  records::ExportFormat format = records::ExportFormat::glb;
  records::ExportTarget profile = records::ExportTarget::cinema4d_standard;
  SharedCancel cancel;
};

// Discarding a session ends it: its registration and its work folder go.
struct EndExportSession {
  void operator()(ExportSession* session) const;
};
using SessionHandle = std::unique_ptr<ExportSession, EndExportSession>;

struct CinemaInstall {
  std::string version;
  std::filesystem::path c4dpy;
};
using CinemaInstallList = std::function<std::vector<CinemaInstall>()>;

// ".glb", ".gltf", ".fbx" or ".dae".
std::string export_extension(records::ExportFormat format);

Result<SessionHandle> begin_export_operation(const std::filesystem::path& destination,
                                             const records::ExportRequest& request,
                                             std::optional<std::filesystem::path> blender_exe,
                                             const CinemaInstallList& cinema_installs);

// Sets a running session's cancel state to cancelled; nothing for an unknown id.
Status abort_export_operation(const std::string& id);

// Removes the registration, then the work folder when it still is what the session made.
void remove_export_workspace(const ExportSession& session);

// At the program's normal end: cancels every open export and removes its work folder, except one
// whose result is being moved into place.
void end_open_exports();

}  // namespace velmora::model_export
