#pragma once
// The plan export: a list of models taken from the local model cache (built there when missing)
// published one item after another as blobs with one manifest per item.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "records/plan_entry.h"
#include "records/record.h"
#include "vps/vps_store.h"

namespace velmora::vps {

struct Plan {
  std::vector<records::PlanExportRequest> entries;
};
inline auto record_declaration(const Plan*) {
  using namespace records::declare;
  return record<Plan>("struct Plan", required("entries", &Plan::entries));
}

struct ReportError {
  std::string entry;
  std::string error;
  bool operator==(const ReportError&) const = default;
};
inline auto record_declaration(const ReportError*) {
  using namespace records::declare;
  return record<ReportError>("ReportError", required("entry", &ReportError::entry),
                             required("error", &ReportError::error));
}

struct ExportReport {
  std::uint64_t published = 0;
  std::uint64_t skipped = 0;
  std::vector<ReportError> errors;
  bool operator==(const ExportReport&) const = default;
};
inline auto record_declaration(const ExportReport*) {
  using namespace records::declare;
  using R = ExportReport;
  return record<R>("ExportReport", required("published", &R::published), required("skipped", &R::skipped),
                   required("errors", &R::errors));
}

inline constexpr const char* plan_read_prefix = "Не удалось прочитать план экспорта: ";
inline constexpr const char* empty_plan_text = "План экспорта пуст";
inline constexpr const char* bad_resource_id_text = "Некорректный идентификатор ресурса";
inline constexpr const char* missing_key_text = "В экспорте отсутствует ключ";
inline constexpr const char* no_parent_text = "Папка экспорта недоступна";
inline constexpr const char* export_report_file = "export-report.json";

// One clip of a prepared agent (cache root, the agent's cache key, clip id), built with a cancel
// flag that is never raised, in the JSON form of its result.
using AgentClipBuild =
    std::function<Result<nlohmann::json>(const std::filesystem::path&, const std::string&, const std::string&)>;
AgentClipBuild default_agent_clip_build();

// What every entry processor gets; fixed before the first entry.
struct PlanRun {
  std::filesystem::path output;
  std::filesystem::path v1;
  std::filesystem::path cache_root;
  std::filesystem::path archive;
  std::uint64_t stamp = 0;
  ExportReport report;
  AgentLibraryLoader load_library = default_agent_library_loader();
  AgentClipBuild build_clip = default_agent_clip_build();
};

// The plan file's text; a leading byte-order mark is skipped.
Result<Plan> read_plan(std::string_view text);

// 1 to 128 ASCII letters, digits, "-" or "_".
bool is_resource_id(std::string_view id);

std::string agent_id(const records::LocalAgentRequest& request);
std::string plan_entry_key(const records::PlanExportRequest& request);

Result<PublishOutcome> export_model_entry(const PlanRun& run, const records::LocalModelRequest& request,
                                          const std::string& entry_key);
Result<PublishOutcome> export_viewmodel_entry(const PlanRun& run, const records::LocalViewModelRequest& request,
                                              const std::string& entry_key);
Result<PublishOutcome> export_prop_entry(const PlanRun& run, const std::string& prop_id, const std::string& entry_key);
Result<PublishOutcome> export_agent_entry(const PlanRun& run, const records::LocalAgentRequest& request,
                                          const std::string& entry_key);
void export_agent_with_clips(PlanRun& run, const records::LocalAgentRequest& request, std::vector<std::string> clip_ids,
                             bool all_clips);

// Adds one item's outcome to the report.
void record_outcome(ExportReport& report, const std::string& entry_key, const Result<PublishOutcome>& outcome);

// Runs every entry of the plan in order; a failure of the whole run is the error.
Result<ExportReport> run_export_plan(const std::filesystem::path& plan_path, const std::filesystem::path& output);

// The report's compact text.
std::string write_export_report(ExportReport report);

}  // namespace velmora::vps
