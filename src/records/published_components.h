#pragma once
// The components publisher's own record of "v2/components.json" and its run report
// "components-report.json".
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::records {

// Users that build or copy one include <nlohmann/json.hpp> for the value entries; its record
// declaration lives with its reader and writer.
// Every key is defaulted, so any earlier index (even {}) reads back. The entries of gloves,
// agents, viewmodels, appearances and props are free JSON values kept exactly as read.
struct PublishedComponents {
  std::uint32_t version = 0;
  std::string revision;
  std::optional<std::string> agent_library;
  std::map<std::string, std::string> models;
  std::map<std::string, std::string> weapons;
  std::map<std::string, nlohmann::json> gloves;
  std::map<std::string, nlohmann::json> agents;
  std::map<std::string, nlohmann::json> viewmodels;
  std::map<std::string, std::map<std::string, std::string>> agent_presets;
  std::map<std::string, std::string> agent_clips;
  std::map<std::string, std::vector<std::uint32_t>> agent_clip_weapons;
  std::map<std::string, std::string> paints;
  std::map<std::string, nlohmann::json> appearances;
  std::map<std::string, nlohmann::json> props;
  std::map<std::string, std::string> images;
};

// The outcome of one publisher run; only ever written.
struct ComponentsReport {
  std::uint64_t completed = 0;                // writes of the component set in this run
  std::map<std::string, std::string> errors;  // component key -> error text
  bool operator==(const ComponentsReport&) const = default;
};
inline auto record_declaration(const ComponentsReport*) {
  using namespace declare;
  using R = ComponentsReport;
  return record<R>("ComponentsReport", required("completed", &R::completed), required("errors", &R::errors));
}

// Reads the index an earlier run left in the output folder.
Result<PublishedComponents> read_components_manifest(const std::filesystem::path& file);
Result<PublishedComponents> read_components_manifest_text(std::string_view text);

// Compact text appended to `out`; two writes of one record give the same bytes.
void write_components_manifest(std::string& out, const PublishedComponents& index);
void write_components_report(std::string& out, const ComponentsReport& report);

}  // namespace velmora::records
