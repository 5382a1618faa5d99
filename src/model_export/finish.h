#pragma once
// Turns a session's staged parts into the requested format inside its work folder and moves the
// result into the destination in one rename.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "model_export/operations.h"
#include "platform/result.h"

namespace velmora::model_export {

inline constexpr const char* incomplete_export_text = "The export is incomplete.";
inline constexpr const char* blender_failed_text = "Blender could not export the models. ";
inline constexpr const char* no_diagnostics_text = "No diagnostics returned.";
inline constexpr const char* blender_missing_model_text = "Blender did not create a requested model.";
inline constexpr const char* no_unique_folder_text = "Could not create a unique destination folder.";
inline constexpr const char* path_not_utf8_text = "The export folder path is not valid UTF-8.";

inline constexpr std::uint64_t blender_time_limit_seconds = 900;
// The conversion script counts four steps a model (imported, prepared, written, sidecar done), so the
// "blender" phase of a single long model still moves and the page can estimate it.
inline constexpr std::uint64_t blender_steps_per_model = 4;

// Called with a phase ("write", "blender", "cinema", "final") and the counts done and total.
using ProgressSender = std::function<void(std::string_view phase, std::uint64_t done, std::uint64_t total)>;

// The result folder in the destination, or the first failure.
Result<std::filesystem::path> finish_export_operation(const ExportSession& session, const ProgressSender& progress);

// Put before the image names of Octane DAE exports: the name's letter-and-digit tokens joined by "-".
std::string dae_image_prefix(const ExportSession& session);

// The last line of the diagnostics that holds more than white space; empty when there is none.
std::string last_diagnostics_line(std::string_view diagnostics);

// The exception line of the last Python traceback in the diagnostics that has one; empty when none does.
std::string last_python_error_line(std::string_view diagnostics);

}  // namespace velmora::model_export
