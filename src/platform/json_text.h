#pragma once
// One compact text form for in-memory JSON values that cross to a page or a file.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velmora::platform {

// Compact JSON; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string json_text(const nlohmann::json& value);

}  // namespace velmora::platform
