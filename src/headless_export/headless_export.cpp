/*
 * Runs the plan export named on the command line and writes its report into the output folder. On
 * failure it writes a one-error report instead, when that folder exists. The component export is
 * passed straight through.
 */
#include "headless_export/headless_export.h"

#include <cstdio>
#include <system_error>

#include "records/json_atomic.h"
#include "vps/vps_components.h"
#include "vps/vps_export.h"

namespace velmora::headless_export {

using records::write_compact_json_atomic;
using vps::export_report_file;
using vps::ExportReport;
using vps::run_component_export;
using vps::run_export_plan;
using vps::write_export_report;

Result<std::size_t> export_vps_components(const std::filesystem::path& output_dir, const std::string& section) {
  return run_component_export(output_dir, section);
}

std::optional<int> run_export_vps(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != plan_export_flag) return std::nullopt;
  // Exactly the flag, the plan and the output folder are expected; any other count prints the
  // usage and exits with 2.
  if (args.size() != 3) {
    std::fprintf(stderr, "%s\n", plan_export_usage);
    return 2;
  }
  const std::filesystem::path output = args[2];
  auto report = run_export_plan(args[1], output);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().c_str());
    std::error_code error;
    if (std::filesystem::is_directory(output, error)) {
      ExportReport failed;
      failed.errors.push_back({"export", report.error()});
      (void)write_compact_json_atomic(output / export_report_file, write_export_report(std::move(failed)));
    }
    return 1;
  }
  // Taken before the report is moved into the writer: a plan that ran but recorded item errors
  // still gets its report and exits with 1.
  const bool clean = report->errors.empty();
  if (auto written = write_compact_json_atomic(output / export_report_file, write_export_report(std::move(*report)));
      !written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return clean ? 0 : 1;
}

}  // namespace velmora::headless_export
