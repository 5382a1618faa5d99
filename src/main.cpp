/*
 * Picks a run mode from the arguments after the program name. Component export needs two or three
 * arguments and exits with 2 after printing its usage otherwise. Both export modes then stop with
 * status 1. The windowed mode prints usage and exits with 0.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app_entry.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    switch (velmora::choose_run_mode(args)) {
        case velmora::RunMode::ComponentExport:
            if (args.size() < 2 || args.size() > 3) {
                std::fprintf(stderr, "%s\n", velmora::component_export_usage);
                return 2;
            }
            std::fprintf(stderr, "not built yet\n");
            return 1;
        case velmora::RunMode::PlanExport:
            std::fprintf(stderr, "not built yet\n");
            return 1;
        case velmora::RunMode::Windowed:
            std::fprintf(stderr, "usage:\n  %s\n  Velmora --export-vps PLAN.json OUTPUT_DIR\n  Velmora [velmora://LINK]\n",
                         velmora::component_export_usage);
            return 0;
    }
    // Reached only if choose_run_mode returns a value other than the three listed.
    return 1;
}
