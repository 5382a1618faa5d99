#pragma once
// One entry of a headless export plan: an object whose "kind" picks the sort, the sort's fields
// standing beside it (or an array: the kind, then the fields).
#include <string>
#include <variant>
#include <vector>

#include "records/ipc_requests.h"
#include "records/record.h"

namespace velmora::records {

struct PlanExportRequest {
  struct Model {
    LocalModelRequest request;
  };
  struct Prop {
    std::string prop_id;
  };
  struct Viewmodel {
    LocalViewModelRequest request;
  };
  struct Agent {
    LocalAgentRequest request;
    std::vector<std::string> clip_ids;
    bool all_clips = false;
  };
  struct AgentLibrary {};

  std::variant<Model, Prop, Viewmodel, Agent, AgentLibrary> entry;
};

inline auto record_declaration(const PlanExportRequest::Model*) {
  using namespace declare;
  using R = PlanExportRequest::Model;
  return record<R>("variant ExportRequest::Model", flattened(&R::request));
}
inline auto record_declaration(const PlanExportRequest::Prop*) {
  using namespace declare;
  using R = PlanExportRequest::Prop;
  return record<R>("variant ExportRequest::Prop", required("propId", &R::prop_id));
}
inline auto record_declaration(const PlanExportRequest::Viewmodel*) {
  using namespace declare;
  using R = PlanExportRequest::Viewmodel;
  return record<R>("variant ExportRequest::Viewmodel", flattened(&R::request));
}
// The agent's own keys are read first; the rest are the agent request's.
inline auto record_declaration(const PlanExportRequest::Agent*) {
  using namespace declare;
  using R = PlanExportRequest::Agent;
  return record<R>("variant ExportRequest::Agent", flattened(&R::request), defaulted("clipIds", &R::clip_ids),
                   defaulted("allClips", &R::all_clips));
}
inline auto record_declaration(const PlanExportRequest::AgentLibrary*) {
  using namespace declare;
  return record<PlanExportRequest::AgentLibrary>("variant ExportRequest::AgentLibrary");
}
inline auto record_declaration(const PlanExportRequest*) {
  using namespace declare;
  return tagged<PlanExportRequest>("ExportRequest", "kind", &PlanExportRequest::entry,
                                   {"model", "prop", "viewmodel", "agent", "agent-library"});
}

}  // namespace velmora::records
