#pragma once
// Serving one file of a model cache entry by key and asset name; no path crosses the IPC.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::local_models {

// The file's bytes, at most 384 MiB.
Result<std::string> read_local_model(std::string_view key, std::string_view asset);

}  // namespace velmora::local_models
