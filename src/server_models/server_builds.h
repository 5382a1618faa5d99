#pragma once
// The server model and prop builds: a catalogue item in one finish, or a prop, from the files the
// asset server publishes, stored as an entry of "local-models-v1".
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/ipc_requests.h"
#include "records/record.h"
#include "server_models/server_blobs.h"

namespace velmora::server_models {

// Answer of "prepare_server_model" and "prepare_server_prop": the entry's LocalExport with its keys
// in ascending order and the paint as a value tree (32-bit floats widened), as the page has always
// received it.
struct ServerModelExport {
  std::optional<std::map<std::string, std::string>> animations;
  std::string key;
  std::optional<std::string> material_notice;
  std::string model;
  std::optional<nlohmann::json> paint;
  std::optional<std::string> paint_error;
};
inline auto record_declaration(const ServerModelExport*) {
  using namespace records::declare;
  using R = ServerModelExport;
  return record<R>("ServerModelExport", optional_omitted("animations", &R::animations), required("key", &R::key),
                   optional_omitted("materialNotice", &R::material_notice), required("model", &R::model),
                   optional_omitted("paint", &R::paint), optional_omitted("paintError", &R::paint_error));
}

Result<ServerModelExport> server_model_answer(std::string_view base_url, const records::LocalModelRequest& request,
                                              const ProgressSink& progress);
Result<ServerModelExport> server_prop_answer(std::string_view base_url, const std::string& prop_id,
                                             const ProgressSink& progress);

// The same answers as JSON text.
Result<std::string> prepare_server_model(std::string_view base_url, const records::LocalModelRequest& request,
                                         const ProgressSink& progress);
Result<std::string> prepare_server_prop(std::string_view base_url, const std::string& prop_id,
                                        const ProgressSink& progress);

}  // namespace velmora::server_models
