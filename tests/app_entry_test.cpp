/*
 * Checks that choose_run_mode picks an export mode only when the first argument is exactly one of
 * the two export flags, case included, and otherwise falls back to windowed.
 */
#include <gtest/gtest.h>

#include "app_entry.h"

namespace velmora {
namespace {

TEST(RunModeTest, OnlyTheExactFirstArgumentSelectsAMode) {
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
    };
    const Case cases[] = {
        {{}, RunMode::Windowed},
        {{"--export-vps-components", "out"}, RunMode::ComponentExport},
        {{"--export-vps", "plan.json", "out"}, RunMode::PlanExport},
        {{"--EXPORT-VPS", "plan.json", "out"}, RunMode::Windowed},
        {{"velmora://import/x", "--export-vps"}, RunMode::Windowed},
        {{"--export-vps-components", "--export-vps"}, RunMode::ComponentExport},
    };
    // Only the first argument counts, so an export flag placed after a URL still gives Windowed.
    for (const auto& c : cases) EXPECT_EQ(choose_run_mode(c.args), c.mode);
}

}  // namespace
}  // namespace velmora
