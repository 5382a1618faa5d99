#pragma once
// Runs one Blender in the background, as the conversion runs it, with a one-line Python expression
// that imports what the conversion imports and reports Blender's version and whether it has the glTF
// importer, the FBX exporter and the COLLADA exporter.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "export_tools/capabilities.h"
#include "platform/result.h"

namespace velmora::export_tools {

inline constexpr const char* choose_blender_text = "Choose the installed blender file.";
inline constexpr const char* start_failed_text = "Could not start Blender. Choose a working installation.";
inline constexpr const char* check_failed_text = "Could not check Blender.";
inline constexpr const char* background_failed_text =
    "Blender could not start in background mode. Check its installation and try again.";
inline constexpr const char* too_slow_text =
    "Blender took too long to respond. Choose another installation or try again.";
inline constexpr const char* too_much_output_text = "Blender returned too much diagnostic output.";
inline constexpr const char* no_report_text = "Blender did not report its export capabilities.";
inline constexpr const char* invalid_report_text = "Blender returned an invalid capabilities report.";
inline constexpr const char* no_gltf_text =
    "This Blender installation has no glTF importer. Use a standard Blender installation.";

// The line tag that precedes the JSON report in Blender's standard output.
inline constexpr std::string_view probe_tag = "VELMORA_EXPORT_TOOLS ";
inline constexpr std::size_t max_probe_log_bytes = 1'048'576;

// The expression that the probe hands to Blender: the conversion's imports, then the report line.
std::string probe_expression();

// `path` must be absolute, name a regular file and be called "blender" (ASCII case ignored). The log
// lies in a private folder of the temporary folder; the folders that killed probes left there go first.
Result<ExportTool> probe_blender(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Reads the first tagged line of Blender's output.
Result<ExportTool> parse_blender_probe(const std::string& display_path, std::string_view log);

}  // namespace velmora::export_tools
