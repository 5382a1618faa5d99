#pragma once
// Choice of the run mode from the command line.
#include <string>
#include <vector>

namespace velmora {

enum class RunMode { ComponentExport, PlanExport, Windowed };

inline constexpr const char* component_export_flag = "--export-vps-components";
inline constexpr const char* plan_export_flag = "--export-vps";
inline constexpr const char* component_export_usage =
    "Velmora --export-vps-components OUTPUT_DIR [all|models|paints|viewmodels|agents|props|pets|animations]";

// Only the first argument selects a mode, compared exactly; the component flag is tested first.
RunMode choose_run_mode(const std::vector<std::string>& args);

}  // namespace velmora
