#include "app_entry.h"

namespace velmora {

RunMode choose_run_mode(const std::vector<std::string>& args) {
    if (!args.empty() && args.front() == component_export_flag) return RunMode::ComponentExport;
    if (!args.empty() && args.front() == plan_export_flag) return RunMode::PlanExport;
    return RunMode::Windowed;
}

}  // namespace velmora
