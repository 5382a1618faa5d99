#pragma once
// The finish of a server-built model: its paint package's files placed beside the model and its
// material record pointing at them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/model_results.h"
#include "server_models/server_blobs.h"

namespace velmora::server_models {

// Nothing for paint index 0. Otherwise every package file is fetched into stage as
// prefix + name + "." + extension and listed in files under prefix + name, and the material's
// references are rewritten to those names.
Result<std::optional<records::LocalPaint>> fetch_server_paint_material(
    const FetchContext& context, const std::map<std::string, std::string>& paints, std::uint32_t definition_index,
    std::uint32_t paint_index, const std::filesystem::path& stage, std::string_view prefix,
    std::map<std::string, std::string>& files);

}  // namespace velmora::server_models
