#pragma once
// The table of open exports and the steps of the protocol that work on it: a session enters at its
// begin, takes one GLB part per planned file, and leaves when it is finished or aborted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model_export/operations.h"
#include "platform/result.h"
#include "records/ipc_requests.h"

namespace velmora::model_export {

inline constexpr const char* main_window_only_text = "Export is available in the main window.";
inline constexpr const char* invalid_file_list_text = "Invalid export file list.";
inline constexpr const char* queue_unavailable_text = "The export queue is unavailable.";
inline constexpr const char* missing_session_text = "Missing export session.";
inline constexpr const char* invalid_part_text = "Invalid export part.";
inline constexpr const char* expected_binary_text = "Expected a binary GLB export.";
inline constexpr const char* glb_too_large_error = "The exported GLB exceeds 384 MiB.";
inline constexpr const char* session_expired_text = "Export session expired.";
inline constexpr const char* unknown_part_text = "Unknown export part.";
inline constexpr const char* already_staged_text = "This model has already been staged.";
inline constexpr const char* fbx_tool_missing_text =
    "Install Blender to export in FBX, or choose your installed blender in Export settings.";
inline constexpr const char* dae_tool_missing_text =
    "DAE requires Blender with COLLADA support (up to 4.5 LTS). Install it or choose its blender in Export "
    "settings.";

// The Blenders of the export-tool report that convert to FBX and to DAE.
struct ExportBlenders {
  std::optional<std::filesystem::path> fbx;
  std::optional<std::filesystem::path> dae;
};

// The Blender an export of this format needs; "glb" and "gltf" need none and never ask for the report.
Result<std::optional<std::filesystem::path>> export_blender(records::ExportFormat format,
                                                            const std::function<Result<ExportBlenders>()>& report);

// 1 to 8 files, at most one of them combined.
Status check_export_files(const records::ExportRequest& request);

// The session header: visible ASCII and tabs; empty passes (and then finds no session).
Result<std::string> read_session_header(const std::string* value);

// The part header: an unsigned 64-bit decimal, optionally after one "+".
Result<std::uint64_t> read_part_header(const std::string* value);

// Puts a session into the table, replacing (and ending) one under the same id.
Status queue_export_session(SessionHandle session);

// Checks and stores one part while the table stays locked.
Status stage_export_part(const std::string& id, std::uint64_t index, std::string_view bytes);

// Takes a session out of the table for finishing.
Result<SessionHandle> take_export_session(const std::string& id);

// Takes a session out if it is there and ends it.
Status drop_export_session(const std::string& id);

// One progress message: {"phase":…,"done":…,"total":…}, keys in this order.
std::string export_progress_text(std::string_view phase, std::uint64_t done, std::uint64_t total);

}  // namespace velmora::model_export
