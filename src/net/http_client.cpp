#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

#include "net/http_head.h"
#include "net/http_transport.h"
#include "net/url_parts.h"

namespace velmora {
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

constexpr std::uint64_t progress_floor = 131'072;
constexpr auto progress_interval = milliseconds(300);
constexpr std::uint64_t default_reserve = 65'536;

// Resolve and connect share one limit; sending and receiving are stall limits: the longest time
// without a byte moving in that direction. The answer's head (interim answers included) must
// also be complete within the receive limit of the connection standing: a header line now and
// then moves bytes, yet is no answer.
struct Timeouts {
  long connect_ms;
  milliseconds send_stall;
  milliseconds receive_stall;
};
constexpr Timeouts download_timeouts{9000, milliseconds(7000), milliseconds(8000)};
constexpr Timeouts post_timeouts{6500, milliseconds(4000), milliseconds(5000)};
constexpr Timeouts stats_timeouts{4000, milliseconds(2000), milliseconds(2500)};
constexpr std::size_t head_cap = 65'536;

using StatusText = std::string (*)(long status);

struct Request {
  long body_status = 200;  // the one status whose body is read
  std::uint64_t cap = 0;
  std::optional<Clock::duration> deadline;
  bool trust_length = true;  // false: the announced length counts as unknown
  const DownloadProgress* progress = nullptr;
  const BodySink* sink = nullptr;  // receives the body instead of the answer's text
  Timeouts timeouts = download_timeouts;
  StatusText status_text = nullptr;
};

// One request's state, shared with libcurl's callbacks.
struct Exchange {
  explicit Exchange(CURL* handle, const Request& request) : handle(handle), request(request) {}
  CURL* handle;
  const Request& request;
  Clock::time_point start = Clock::now();
  platform::HeadWatch head;
  bool reading = false;        // the accepted status's headers ended; body bytes follow
  bool stopped_early = false;  // another status: its body is not wanted
  std::optional<std::uint64_t> length;
  std::string body;
  std::uint64_t received = 0;
  bool reporting = false;
  Clock::time_point last_report;
  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_sent = 0;
  curl_off_t last_received = 0;
  std::optional<std::string> failure;  // decided inside a callback
};

bool past_deadline(const Exchange& exchange, Clock::time_point now) {
  return exchange.request.deadline && now - exchange.start >= *exchange.request.deadline;
}

// Both cut a request off wherever it stands: in the head, the body or waiting for either.
std::optional<std::string> late_or_oversized(Exchange& exchange, platform::HeadVerdict head, Clock::time_point now) {
  if (past_deadline(exchange, now)) return too_slow_text;
  if (head == platform::HeadVerdict::TooLarge) return head_too_large_text;
  if (head == platform::HeadVerdict::TooSlow) return timeout_text;
  return std::nullopt;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Trailers after a chunked body.
  if (exchange.reading) return length;
  const auto now = Clock::now();
  exchange.last_activity = now;
  if (auto failure = late_or_oversized(exchange, platform::watch_head_line(exchange.head, line, now), now)) {
    exchange.failure = std::move(failure);
    return 0;
  }
  if (!exchange.head.ended) return length;
  // The end of the final answer's head; interim 1xx answers came before it.
  const long status = exchange.head.status;
  if (status != exchange.request.body_status) {
    exchange.stopped_early = true;
    return 0;
  }
  curl_off_t announced = -1;
  if (exchange.request.trust_length &&
      curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
    exchange.length = static_cast<std::uint64_t>(announced);
  if (exchange.length && *exchange.length > exchange.request.cap) {
    exchange.failure = too_large_text;
    return 0;
  }
  if (!exchange.request.sink) exchange.body.reserve(exchange.length ? *exchange.length : default_reserve);
  exchange.reading = true;
  const DownloadProgress* progress = exchange.request.progress;
  if (progress && *progress && (!exchange.length || *exchange.length >= progress_floor)) {
    exchange.reporting = true;
    exchange.last_report = Clock::now();
    (*progress)(0, exchange.length);
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!exchange.reading) return 0;
  const auto now = Clock::now();
  exchange.last_activity = now;
  if (past_deadline(exchange, now)) {
    exchange.failure = too_slow_text;
    return 0;
  }
  if (exchange.received + length > exchange.request.cap) {
    exchange.failure = too_large_text;
    return 0;
  }
  if (exchange.request.sink) {
    if (auto taken = (*exchange.request.sink)(std::string_view(data, length)); !taken) {
      exchange.failure = std::move(taken.error());
      return 0;
    }
  } else {
    exchange.body.append(data, length);
  }
  exchange.received += length;
  if (exchange.reporting && now - exchange.last_report >= progress_interval) {
    exchange.last_report = now;
    (*exchange.request.progress)(exchange.received, exchange.length);
  }
  return length;
}

// The stall watchdog and the deadline; libcurl calls this at least once a second.
int on_transfer(void* user, curl_off_t /*download_total*/, curl_off_t received, curl_off_t upload_total,
                curl_off_t sent) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto now = Clock::now();
  if (!exchange.connected) {
    // Until the connection (TLS included) stands, the connect limit applies.
    curl_off_t ready = 0;
    if (curl_easy_getinfo(exchange.handle, CURLINFO_PRETRANSFER_TIME_T, &ready) != CURLE_OK || ready <= 0) return 0;
    exchange.connected = true;
    exchange.last_activity = now;
  }
  if (sent != exchange.last_sent || received != exchange.last_received) {
    exchange.last_sent = sent;
    exchange.last_received = received;
    exchange.last_activity = now;
  }
  if (auto failure = late_or_oversized(exchange, platform::watch_head_time(exchange.head, exchange.handle, now), now)) {
    exchange.failure = std::move(failure);
    return 1;
  }
  const bool sending = upload_total > 0 && sent < upload_total;
  const auto limit = sending ? exchange.request.timeouts.send_stall : exchange.request.timeouts.receive_stall;
  if (now - exchange.last_activity >= limit) {
    exchange.failure = timeout_text;
    return 1;
  }
  return 0;
}

std::string transport_text(CURLcode code) {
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

platform::HttpRoute route_of(const HttpUrl& url) {
  return is_loopback_host(url.host) ? platform::HttpRoute::Direct : platform::HttpRoute::Proxied;
}

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (!longer) return false;
  (void)list.release();
  list.reset(longer);
  return true;
}

// Sends one request on the session and reads the answer by the request's rules.
Result<std::string> perform(CURL* handle, const HttpUrl& url, const Request& request,
                            std::optional<std::string_view> body, const HeaderList& headers) {
  platform::begin_http_request(handle, route_of(url));
  const std::string target = url_text(url);
  Exchange exchange(handle, request);
  exchange.head.limits = {head_cap, request.timeouts.receive_stall};
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.timeouts.connect_ms);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  if (body) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  exchange.start = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  // The handle stays with its thread; nothing of this call may point into it afterwards.
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  if (exchange.failure) return fail(std::move(*exchange.failure));
  if (exchange.stopped_early) return fail(request.status_text(exchange.head.status));
  if (code != CURLE_OK) return fail(transport_text(code));
  if (exchange.head.status != request.body_status) return fail(request.status_text(exchange.head.status));
  if (exchange.length && *exchange.length != exchange.received) return fail(partial_text);
  return std::move(exchange.body);
}

Result<HttpUrl> parse_https_only(std::string_view text, const char* refusal) {
  auto url = parse_http_url(text);
  if (!url) return url;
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
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    in6_addr v6{};
    const std::string inner = text.substr(1, text.size() - 2);
    return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

Result<std::string> download_shared(const HttpUrl& url, std::uint64_t cap, std::chrono::nanoseconds deadline,
                                    const DownloadProgress& progress, const BodySink* sink) {
  CURL* session = platform::shared_http_session(route_of(url));
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  Request request;
  request.cap = cap;
  request.deadline = std::chrono::duration_cast<Clock::duration>(deadline);
  request.progress = &progress;
  request.sink = sink;
  request.timeouts = download_timeouts;
  request.status_text = download_status_text;
  return perform(session, url, request, std::nullopt, HeaderList());
}

Result<std::string> post_json(std::string_view url_text_in, std::string_view body) {
  if (body.size() > 1024) return fail(invalid_scene_request_text);
  auto url = parse_https_only(url_text_in, invalid_scene_request_text);
  if (!url) return fail(std::move(url.error()));
  platform::CurlHandle session = platform::open_http_session();
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  HeaderList headers;
  if (!append_header(headers, "Content-Type: application/json") || !append_header(headers, "Expect:"))
    return fail(transport_text(CURLE_OUT_OF_MEMORY));
  Request request;
  request.cap = 262'144;
  request.deadline = std::chrono::seconds(15);
  request.trust_length = false;
  request.timeouts = post_timeouts;
  request.status_text = post_status_text;
  return perform(session.get(), *url, request, body, headers);
}

Result<std::string> stats_request(std::string_view url_text_in, const std::optional<std::string>& body,
                                  const std::optional<std::string>& token) {
  auto url = parse_https_only(url_text_in, stats_https_text);
  if (!url) return fail(std::move(url.error()));
  // A line break in the token would add headers of its own.
  if (token && token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return fail(stats_denied_text);
  platform::CurlHandle session = platform::open_http_session();
  if (!session) return fail(transport_text(CURLE_FAILED_INIT));
  HeaderList headers;
  const std::string line = token ? "Authorization: Bearer " + *token : "Content-Type: application/json";
  if (!append_header(headers, line) || !append_header(headers, "Expect:"))
    return fail(transport_text(CURLE_OUT_OF_MEMORY));
  Request request;
  request.timeouts = stats_timeouts;
  request.status_text = stats_status_text;
  request.trust_length = false;
  request.deadline = std::chrono::seconds(8);
  if (body) {
    request.body_status = 204;
    request.cap = 0;
    return perform(session.get(), *url, request, std::string_view(*body), headers);
  }
  request.cap = 65'536;
  return perform(session.get(), *url, request, std::nullopt, headers);
}

}  // namespace velmora
