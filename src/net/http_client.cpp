/*
 * Thin HTTP client for the VPS, covering shared-session downloads, JSON scene posts and the author
 * statistics endpoint. Each call parses or takes an HttpUrl and builds ExchangeRules through
 * client_rules, which fixes the route, the three time limits, the header-size cap and the
 * user-facing texts. The call then adds its own cap, deadline, body and headers before handing
 * everything to exchange_on. Transport failures are mapped to messages by transport_text, and HTTP
 * statuses by the per-call StatusText function chosen here.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "net/http_exchange.h"
#include "net/url_parts.h"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* timeout_text = "VPS не ответил вовремя. Проверьте подключение.";
constexpr const char* resolve_text = "Не удалось найти VPS по указанному адресу";
constexpr const char* unreachable_text = "VPS недоступен, а этот ресурс ещё не сохранён на диске";
constexpr const char* certificate_text = "Не удалось проверить сертификат HTTPS сервера";
constexpr const char* partial_text = "VPS передал ресурс не полностью";
constexpr const char* too_large_text = "Размер файла с VPS превышает допустимый предел";
constexpr const char* too_slow_text = "Загрузка ресурса VPS заняла слишком много времени";
constexpr const char* head_too_large_text = "Не удалось загрузить ресурс VPS: заголовки ответа слишком велики";
constexpr const char* no_host_text = "Адрес VPS не содержит имя сервера";
constexpr const char* bad_port_text = "Некорректный порт VPS";
constexpr const char* invalid_scene_request_text = "Invalid scene request.";
constexpr const char* stats_https_text = "Статистика доступна по HTTPS";
constexpr const char* stats_denied_text = "Нет доступа к статистике автора";

// Resolve and connect share one limit; sending and receiving are stall limits: the longest time
// without a byte moving in that direction. The answer's head (interim answers included) must
// also be complete within the receive limit of the connection standing: a header line now and
// then moves bytes, yet is no answer.
struct Timeouts {
  // Plain milliseconds for the shared resolve-and-connect limit. For downloads this gives 9 s to
  // connect, 7 s without sending a byte and 8 s without receiving one.
  long connect_ms;
  milliseconds send_stall;
  milliseconds receive_stall;
};
constexpr Timeouts download_timeouts{9000, milliseconds(7000), milliseconds(8000)};
constexpr Timeouts post_timeouts{6500, milliseconds(4000), milliseconds(5000)};
constexpr Timeouts stats_timeouts{4000, milliseconds(2000), milliseconds(2500)};
// Largest answer head accepted: 64 KiB, counting interim answers.
constexpr std::size_t head_cap = 65'536;

using StatusText = std::string (*)(long status);

// The detail argument is accepted but never used; codes not listed fall back to libcurl's own
// description after a fixed prefix.
std::string transport_text(CURLcode code, std::string_view /*detail*/ = {}) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return timeout_text;
    case CURLE_COULDNT_RESOLVE_HOST:
      return resolve_text;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return unreachable_text;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return certificate_text;
    case CURLE_PARTIAL_FILE:
      return partial_text;
    default:
      return std::string("Не удалось загрузить ресурс VPS: ") + curl_easy_strerror(code);
  }
}

std::string download_status_text(long status) {
  if (status == 401 || status == 403) return "VPS отказал в доступе к ресурсу";
  if (status == 404) return "Этот ресурс ещё не опубликован на VPS";
  // Any 3xx answer is reported as a redirect that the user must replace with the final HTTPS
  // address.
  if (status >= 300 && status <= 399) return "VPS перенаправляет запрос. Укажите конечный HTTPS-адрес.";
  return "VPS вернул ошибку HTTP " + std::to_string(status);
}

std::string post_status_text(long status) {
  if (status == 404) return "Scene transfer is not available on the server yet.";
  if (status == 410) return "This link expired or was already opened. Send the scene again from your browser.";
  return "Could not receive the scene (HTTP " + std::to_string(status) + "). Send it again from your browser.";
}

std::string stats_status_text(long status) {
  if (status == 401 || status == 403) return stats_denied_text;
  return "Сервер статистики вернул HTTP " + std::to_string(status);
}

// Only loopback hosts bypass the proxy route, so a local test server is reached directly.
HttpRoute route_of(const HttpUrl& url) { return is_loopback_host(url.host) ? HttpRoute::Direct : HttpRoute::Proxied; }

// The client's rules for one request; the caller sets what differs (body status, cap, deadline,
// length trust, progress, sink).
ExchangeRules client_rules(const HttpUrl& url, const Timeouts& timeouts, StatusText status_text) {
  ExchangeRules rules;
  rules.url = url_text(url);
  rules.route = route_of(url);
  rules.connect_time = milliseconds(timeouts.connect_ms);
  rules.stall = StallWatch{timeouts.send_stall, timeouts.receive_stall};
  // The whole head must arrive within one receive-stall period: 8 s for downloads and 2.5 s for
  // statistics.
  rules.head = {head_cap, timeouts.receive_stall};
  rules.texts.past_deadline = too_slow_text;
  rules.texts.head_too_large = head_too_large_text;
  rules.texts.head_too_slow = timeout_text;
  rules.texts.stalled = timeout_text;
  rules.texts.too_large = too_large_text;
  rules.texts.partial = partial_text;
  rules.texts.transport = transport_text;
  rules.texts.status = status_text;
  return rules;
}

Result<HttpUrl> parse_https_only(std::string_view text, const char* refusal) {
  auto url = parse_http_url(text);
  if (!url) return url;
  // A parse failure passes its own text through unchanged, and only a valid non-https URL gets the
  // caller's refusal.
  if (url->scheme != "https") return fail(refusal);
  return url;
}

}  // namespace

std::string url_text(const HttpUrl& url) {
  std::string text = url.scheme + "://" + url.host;
  if (url.port) text += ":" + std::to_string(*url.port);
  return text + url.path;
}

Result<HttpUrl> parse_http_url(std::string_view text) {
  auto parts = read_url_parts(text);
  if (!parts) return fail(parts.error() == UrlFailure::BadPort ? bad_port_text : no_host_text);
  HttpUrl url;
  url.scheme = parts->scheme;
  url.host = parts->host;
  if (parts->port) url.port = static_cast<std::uint16_t>(*parts->port);
  url.path = parts->path;
  // Without a known default port there is nothing to connect to.
  if (!url.port && url.scheme != "http" && url.scheme != "https") return fail(bad_port_text);
  return url;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return (reinterpret_cast<const unsigned char*>(&v4.s_addr))[0] == 127;
  // IPv6 hosts count only in brackets and only as exactly ::1; "localhost" must match exactly,
  // with no case folding.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    in6_addr v6{};
    const std::string inner = text.substr(1, text.size() - 2);
    return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

Result<std::string> download_shared(const HttpUrl& url, std::uint64_t cap, std::chrono::nanoseconds deadline,
                                    const DownloadProgress& progress, const BodySink* sink) {
  // The session is shared per route and is not owned by this call, unlike the CurlHandle sessions
  // opened by the calls below.
  CURL* session = shared_http_session(route_of(url));
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  ExchangeRules rules = client_rules(url, download_timeouts, download_status_text);
  rules.cap = cap;
  rules.deadline = std::chrono::duration_cast<Clock::duration>(deadline);
  rules.progress = &progress;
  rules.sink = sink;
  return exchange_on(session, rules);
}

Result<std::string> post_json(std::string_view url_text_in, std::string_view body) {
  // Bodies over 1024 bytes get the same text as a malformed URL.
  if (body.size() > 1024) return fail(invalid_scene_request_text);
  auto url = parse_https_only(url_text_in, invalid_scene_request_text);
  if (!url) return fail(std::move(url.error()));
  CurlHandle session = open_http_session();
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  HeaderList headers;
  // An empty "Expect:" header stops libcurl from sending Expect: 100-continue, so the body goes
  // out without waiting for an interim answer.
  if (!append_header(headers, "Content-Type: application/json") || !append_header(headers, "Expect:"))
    return fail(transport_text(CURLE_OUT_OF_MEMORY));
  ExchangeRules rules = client_rules(*url, post_timeouts, post_status_text);
  rules.post_body = body;
  rules.headers = &headers;
  rules.cap = 262'144;
  rules.deadline = std::chrono::seconds(15);
  // Answers are limited to 256 KiB and 15 s in total, and the announced length is not relied on.
  rules.trust_length = false;
  return exchange_on(session.get(), rules);
}

Result<std::string> stats_request(std::string_view url_text_in, const std::optional<std::string>& body,
                                  const std::optional<std::string>& token) {
  auto url = parse_https_only(url_text_in, stats_https_text);
  if (!url) return fail(std::move(url.error()));
  // A line break in the token would add headers of its own.
  if (token && token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return fail(stats_denied_text);
  CurlHandle session = open_http_session();
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  HeaderList headers;
  // The request carries exactly one extra header: the bearer token when one is given, otherwise
  // the JSON content type.
  const std::string line = token ? "Authorization: Bearer " + *token : "Content-Type: application/json";
  if (!append_header(headers, line) || !append_header(headers, "Expect:"))
    return fail(transport_text(CURLE_OUT_OF_MEMORY));
  ExchangeRules rules = client_rules(*url, stats_timeouts, stats_status_text);
  rules.headers = &headers;
  rules.trust_length = false;
  rules.deadline = std::chrono::seconds(8);
  if (body) {
    rules.post_body = std::string_view(*body);
    // A posted body expects status 204 and, with a cap of 0, no answer body at all.
    rules.body_status = 204;
    rules.cap = 0;
    return exchange_on(session.get(), rules);
  }
  // Without a body the answer is read up to 64 KiB.
  rules.cap = 65'536;
  return exchange_on(session.get(), rules);
}

}  // namespace velmora::net
