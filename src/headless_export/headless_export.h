#pragma once
// The two headless export modes.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::headless_export {

// Gives back the number of failed items, or the error that stopped the run.
Result<std::size_t> export_vps_components(const std::filesystem::path& output_dir, const std::string& section);

// Gives back nothing when the command line does not select the plan export.
std::optional<int> run_export_vps(const std::vector<std::string>& args);

inline constexpr const char* component_export_flag = "--export-vps-components";
inline constexpr const char* plan_export_flag = "--export-vps";
inline constexpr const char* component_export_usage =
    "Velmora --export-vps-components OUTPUT_DIR [all|models|paints|viewmodels|agents|props|pets|animations]";
inline constexpr const char* plan_export_usage = "Velmora --export-vps PLAN.json OUTPUT_DIR";

}  // namespace velmora::headless_export
