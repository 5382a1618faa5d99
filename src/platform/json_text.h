#pragma once
// One compact text form for in-memory JSON values that cross to a page or a file.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora::platform {

// Compact JSON; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string json_text(const nlohmann::json& value);

// True when arrays and objects in the text nest more than `limit` deep; brackets inside strings do
// not count. Checked before parsing, so a hostile document cannot exhaust the parser's stack.
bool nested_deeper_than(std::string_view text, int limit);

}  // namespace velmora::platform
