#pragma once
// The components publisher's own record of "v2/components.json" and its run report
// "components-report.json".
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"
#include "result.h"

namespace velmora::records {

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
  bool operator==(const PublishedComponents&) const = default;
};
inline auto record_declaration(const PublishedComponents*) {
  using namespace declare;
  using R = PublishedComponents;
  // Error texts name it "struct Components", like the server's view of the same document.
  return record<R>("Components", defaulted("version", &R::version), defaulted("revision", &R::revision),
                   optional_defaulted("agentLibrary", &R::agent_library), defaulted("models", &R::models),
                   defaulted("weapons", &R::weapons), defaulted("gloves", &R::gloves), defaulted("agents", &R::agents),
                   defaulted("viewmodels", &R::viewmodels), defaulted("agentPresets", &R::agent_presets),
                   defaulted("agentClips", &R::agent_clips), defaulted("agentClipWeapons", &R::agent_clip_weapons),
                   defaulted("paints", &R::paints), defaulted("appearances", &R::appearances),
                   defaulted("props", &R::props), defaulted("images", &R::images));
}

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
