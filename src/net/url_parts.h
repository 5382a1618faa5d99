#pragma once
// One absolute address split by libcurl's URL parser, with nothing normalised away: dot segments
// and escapes of the path stay as written, so the callers' own checks see them.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

struct UrlParts {
  std::string scheme;            // lower-case
  std::string host;              // lower-case; an IPv6 address in brackets
  std::optional<unsigned> port;  // given and not the scheme's default
  std::string path = "/";
  bool has_user = false;
  bool has_password = false;
  bool has_query = false;
  bool has_fragment = false;
};

enum class UrlFailure { Unreadable, NoHost, BadPort };

std::expected<UrlParts, UrlFailure> read_url_parts(std::string_view text);

}  // namespace velmora::net
