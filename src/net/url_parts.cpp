/*
 * Parses one address with libcurl's URL handle, then copies each part out into UrlParts and maps
 * libcurl's error codes to the three UrlFailure kinds. The parse accepts schemes libcurl does not
 * support and keeps the path as written. Each part is copied out of libcurl's allocation and freed
 * at once, so an absent or unreadable part reads as nullopt. Scheme and host are lower-cased for
 * ASCII letters only.
 */
#include "net/url_parts.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace velmora::net {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  // A part that the address lacks, such as a missing query, makes curl_url_get fail, and the has_*
  // flags below are built on that nullopt.
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::expected<UrlParts, UrlFailure> read_url_parts(std::string_view text) {
  // The parser reads a C string: a NUL would cut the address short and another one would be used.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(UrlFailure::Unreadable);
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return std::unexpected(UrlFailure::Unreadable);
  const std::string owned(text);
  const CURLUcode parsed =
      curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (parsed == CURLUE_BAD_PORT_NUMBER) return std::unexpected(UrlFailure::BadPort);
  if (parsed == CURLUE_NO_HOST) return std::unexpected(UrlFailure::NoHost);
  if (parsed != CURLUE_OK) return std::unexpected(UrlFailure::Unreadable);

  UrlParts parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme) return std::unexpected(UrlFailure::Unreadable);
  if (!host || host->empty()) return std::unexpected(UrlFailure::NoHost);
  // A zone id would make the host text ambiguous in keys and requests.
  if (part(url.get(), CURLUPART_ZONEID)) return std::unexpected(UrlFailure::Unreadable);
  parts.scheme = lower_ascii(*scheme);
  parts.host = lower_ascii(*host);
  if (auto port = part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    // The whole text must be digits in 1..65535, so "0" or a trailing character gives BadPort.
    if (error != std::errc() || end != port->data() + port->size() || number == 0 || number > 65535)
      return std::unexpected(UrlFailure::BadPort);
    parts.port = number;
  }
  // An empty path keeps the default "/".
  if (auto path = part(url.get(), CURLUPART_PATH); path && !path->empty()) parts.path = std::move(*path);
  // A user counts only when it is non-empty, while password, query and fragment count whenever
  // libcurl reports the part at all.
  parts.has_user = !part(url.get(), CURLUPART_USER).value_or("").empty();
  parts.has_password = part(url.get(), CURLUPART_PASSWORD).has_value();
  parts.has_query = part(url.get(), CURLUPART_QUERY).has_value();
  parts.has_fragment = part(url.get(), CURLUPART_FRAGMENT).has_value();
  return parts;
}

}  // namespace velmora::net
