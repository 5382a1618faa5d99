#pragma once
// Links of the form "velmora://import/<token>", read by the URL standard's rules for a scheme
// without special handling.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::online {

// The 64-character token of a scene link, or nothing when the link is anything else (a query or
// fragment, even empty, a port, a user, another host, a trailing "/", more than 100 bytes).
std::optional<std::string> scene_link_token(std::string_view link);

}  // namespace velmora::online
