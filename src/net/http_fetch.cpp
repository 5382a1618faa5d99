/*
 * Builds the updater's GET on a fresh handle. It checks the address and every extra header, fills
 * ExchangeRules with the updater's limits and English texts, and hands the request to exchange_on.
 */
#include "net/http_fetch.h"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

#include "net/http_exchange.h"

namespace velmora::net {
namespace {

constexpr const char* no_library_text = "The network library could not start.";

std::string update_transport_text(CURLcode, std::string_view detail) {
  return fmt::format("The update server could not be reached: {}", detail);
}

std::string status_text(long status) { return fmt::format("The update server answered with status {}.", status); }

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool valid_request_header(const RequestHeader& header) {
  // The HTTP token characters besides letters and digits. "X-Token" passes, while "X Token" fails
  // on the space.
  static constexpr std::string_view token_marks = "!#$%&'*+-.^_`|~";
  if (header.name.empty()) return false;
  for (unsigned char c : header.name)
    if (!std::isalnum(c) && token_marks.find(static_cast<char>(c)) == std::string_view::npos) return false;
  // A CR, LF or NUL would end the header line and start another, so any of them refuses the
  // header.
  for (unsigned char c : header.value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

bool allowed_url(const std::string& url) {
  if (starts_with(url, "https://")) return url.size() > 8;
  for (std::string_view loopback : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                    "http://[::1]:", "http://[::1]/"})
    if (starts_with(url, loopback)) return true;
  return false;
}

Result<std::string> fetch(const std::string& url, const FetchLimits& limits, const ProgressHandler& progress,
                          const std::vector<RequestHeader>& headers) {
  if (!allowed_url(url)) return fail(fmt::format("The update address is not an HTTPS address: {}", url));
  HeaderList header_list;
  for (const auto& header : headers) {
    if (!valid_request_header(header)) return fail(fmt::format("The request header \"{}\" is not valid.", header.name));
    if (!append_header(header_list, header.name + ": " + header.value)) return fail(no_library_text);
  }
  // A new handle per fetch, not the thread's shared session; it is freed when fetch returns.
  CurlHandle session = open_http_session();
  if (!session) return fail(no_library_text);

  // Adapts the (received, total) calls to FetchProgress. rules.progress points at this local,
  // which lives through exchange_on.
  const ProgressReport report = [&progress](std::uint64_t received, std::optional<std::uint64_t> total) {
    progress(FetchProgress{received, total});
  };
  ExchangeRules rules;
  rules.url = url;
  // Every host through the environment's proxy settings, and the proxy's answer seen as a head.
  rules.route = HttpRoute::Proxied;
  rules.session = {.user_agent = "Velmora-updater", .qa_trust_file = false, .hide_proxy_answer = false};
  rules.headers = &header_list;
  // The body of another status is read within the cap, and the status is judged after the
  // transfer.
  rules.stop_at_other_status = false;
  rules.cap = limits.max_bytes;
  // The length counts as unknown, so there is no early refusal and no partial check; only the cap
  // bounds the bytes.
  rules.trust_length = false;
  rules.deadline = limits.deadline;
  rules.connect_time = limits.connect_timeout;
  // A stall ends as a transport failure and gets the update-server transport text.
  rules.stall = LowSpeedLimit{limits.stall_timeout};
  rules.head.time = limits.head_timeout;
  if (progress) rules.progress = &report;
  rules.pace = ProgressPace::EveryTick;
  rules.texts.past_deadline = "The update server took too long to send the download.";
  rules.texts.head_too_large = "The update server sent an answer with too many headers.";
  rules.texts.head_too_slow = "The update server did not answer in time.";
  rules.texts.too_large = "The update server sent more than the allowed size.";
  rules.texts.transport = update_transport_text;
  rules.texts.status = status_text;
  return exchange_on(session.get(), rules);
}

}  // namespace velmora::net
