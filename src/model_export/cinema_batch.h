#pragma once
// Cinema 4D projects beside DAE exports, built by c4dpy in one batch.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model_export/finish.h"
#include "model_export/operations.h"
#include "platform/result.h"

namespace velmora::model_export {

inline constexpr const char* cinema_missing_project_text = "Cinema 4D did not create a requested project.";
inline constexpr const char* cinema_failure_prefix = "Cinema 4D: ";
inline constexpr const char* cinema_default_detail =
    "c4dpy gave no reason. Open c4dpy of Cinema 4D R21 once by itself, or export without the .c4d project.";
inline constexpr std::uint64_t cinema_time_limit_seconds = 180;

Status run_cinema_batch(const ExportSession& session, const std::filesystem::path& c4dpy,
                        const ProgressSender& progress, std::uint64_t total);

// {"dae", "project"} per planned file, as display paths (c4dpy's Python gets plain file names).
nlohmann::json c4d_dae_entries(const std::vector<PlannedFile>& files);

// Two lower-case hexadecimal digits per byte, appended to out.
void hex_encode(std::string_view bytes, std::string& out);

// The "-c" code that changes into the work folder and runs cinema_batch.py there.
std::string cinema_bootstrap(const std::filesystem::path& work_dir);

// Why a batch without "complete" failed: the result file's error, the output's error tag, the
// output's last line, or the default detail.
std::string cinema_failure_detail(std::string_view result, std::string_view diagnostics);

}  // namespace velmora::model_export
