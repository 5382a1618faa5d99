#include "headless_export/headless_export.h"

#include <cstdio>

namespace velmora {

namespace {
constexpr const char* not_built_text = "not built yet";
}

Result<std::size_t> export_vps_components(const std::filesystem::path&, const std::string&) {
  return fail(not_built_text);
}

std::optional<int> run_export_vps(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != plan_export_flag) return std::nullopt;
  if (args.size() != 3) {
    std::fprintf(stderr, "%s\n", plan_export_usage);
    return 2;
  }
  std::fprintf(stderr, "%s\n", not_built_text);
  return 1;
}

}  // namespace velmora
