#pragma once
// The program's HTTP client: a GET of one asset-server file on this thread's kept session, a small
// JSON POST to the studio service and the statistics requests. Each answers the body or one fixed
// text for the user.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::net {

// An absolute http or https address as requests and cache keys use it: lower-case scheme and
// host (an IPv6 address in brackets), the port only when it is not the scheme's default, and the
// path alone (a query or fragment is never sent).
struct HttpUrl {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path = "/";
  bool operator==(const HttpUrl&) const = default;
};

// scheme "://" host [":" port] path
std::string url_text(const HttpUrl& url);

// Parses an address for a request. No host: "Адрес VPS не содержит имя сервера"; a port that
// cannot be used: "Некорректный порт VPS"; any other unreadable address: the first of the two.
Result<HttpUrl> parse_http_url(std::string_view text);

// "localhost", any IPv4 address 127.x.x.x, or [::1]; by the host text alone, never by resolving.
bool is_loopback_host(std::string_view host);

// (received so far, total when the server announced a length)
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Takes each piece of a body as it arrives; a failure stops the download with its text.
using BodySink = std::function<Status(std::string_view piece)>;

// A GET on this thread's session for the host's route. A 200 body of at most cap bytes within the
// deadline (measured from just before the request is sent, head and connection included), or the
// status, size, time or transport text. Every request's answer must also bring its whole head
// (64 KiB at most) within the receive time-out of the connection standing. Progress, when given, starts with (0, total)
// unless the announced length is under 128 KiB and then comes at most once per 300 ms; the caller reports completion
// itself. With a sink the body goes there piece by piece and the answer's text stays empty.
Result<std::string> download_shared(const HttpUrl& url, std::uint64_t cap, std::chrono::nanoseconds deadline,
                                    const DownloadProgress& progress = {}, const BodySink* sink = nullptr);

// A POST of a JSON body (at most 1,024 bytes, https only) to the studio service: the 200 body
// (at most 256 KiB within 15 s), or the fixed texts of the scene hand-off.
Result<std::string> post_json(std::string_view url, std::string_view body);

// A statistics GET (no body; the 200 body, at most 64 KiB within 8 s) or POST (answered 204
// within 8 s, giving an empty result); https only. With a token its one header is the bearer authorization.
Result<std::string> stats_request(std::string_view url, const std::optional<std::string>& body,
                                  const std::optional<std::string>& token);

}  // namespace velmora::net
