#pragma once
// Where a part's views and accessors read: Blender's glTF importer trusts them, and a reach past the
// end fails deep inside it or reads nothing it can report.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace velmora::model_export {

// Whether every buffer view lies inside the one buffer of buffer_length bytes, and every accessor,
// its sparse parts too, names a view that holds all the elements it reads.
bool reads_inside_buffer(const nlohmann::json& document, std::uint64_t buffer_length);

}  // namespace velmora::model_export
