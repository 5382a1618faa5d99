#pragma once
// Replaces a JSON file so that readers see the previous complete document or the new one.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"

namespace velmora::records {

// Writes the value as compact JSON (object keys in ascending order); creates missing folders.
Status write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value);

// The same for a record already written as compact JSON text by its own writer.
Status write_compact_json_atomic(const std::filesystem::path& target, std::string_view compact_json);

}  // namespace velmora::records
