#pragma once
// The one per-user folder below which the windowed program keeps every file and cache.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace velmora::platform {

// Looks up one environment variable; absent gives nullopt.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

EnvironmentLookup process_environment();

// $XDG_DATA_HOME (default ~/.local/share) + "com.velmora.viewer", or the value of
// VELMORA_QA_DATA_DIR when that is an absolute folder named "velmora-qa-*". Touches no disk.
Result<std::filesystem::path> resolve_data_dir(const EnvironmentLookup& environment = process_environment());

// The local model cache of the plan export: LOCALAPPDATA, or the per-user data folder where the
// system has no such variable, + "com.velmora.viewer" + "local-models-v1". Ignores the QA folder.
Result<std::filesystem::path> plan_export_cache_root(const EnvironmentLookup& environment = process_environment());

}  // namespace velmora::platform
