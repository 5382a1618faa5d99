#pragma once
// The server model and prop builds: a catalogue item in one finish, or a prop, from the files the
// asset server publishes, stored as an entry of "local-models-v1". Answers are compact JSON text.
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/ipc_requests.h"
#include "server_models/server_blobs.h"

namespace velmora::server_models {

Result<std::string> prepare_server_model(std::string_view base_url, const records::LocalModelRequest& request,
                                         const ProgressSink& progress);

Result<std::string> prepare_server_prop(std::string_view base_url, const std::string& prop_id,
                                        const ProgressSink& progress);

}  // namespace velmora::server_models
