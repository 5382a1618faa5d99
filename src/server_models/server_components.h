#pragma once
// The asset server's components index "v2/components.json" and the check that a finish is
// published there.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/components.h"

namespace velmora::server_models {

inline constexpr const char* components_index_path = "v2/components.json";

// Read through the remote asset cache (a stored copy wins) and checked anew on every build; only
// an index that passes the full read is stored, and a stored one that fails it is fetched again.
// The last index read is kept with its bytes, so the same bytes are compared instead of parsed again.
Result<std::shared_ptr<const records::Components>> load_server_components(std::string_view base_url);

// The checks after the bytes were read: the record's shape, version 2 and a revision.
Result<records::Components> parse_server_components(std::string_view bytes);

// "<definition>-<paint>", the key of "appearances" and "paints".
std::string appearance_key(std::uint32_t definition_index, std::uint32_t paint_index);

// The model key "<definition>-<1 when legacy, else 0>" of a published finish.
Result<std::string> require_published_paint(const std::map<std::string, records::Appearance>& appearances,
                                            std::uint32_t definition_index, std::uint32_t paint_index);

}  // namespace velmora::server_models
