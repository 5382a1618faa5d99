/*
 * Runs one libcurl request through three callbacks that share an Exchange. on_header watches the
 * head and decides at its end whether the body is wanted. on_body checks the deadline and the cap,
 * then keeps each piece or hands it to the sink. on_transfer watches time and stalls, including
 * while no bytes move. A callback that fails keeps its text and aborts the transfer; exchange_on
 * prefers that text over libcurl's error code, and only after a clean transfer judges the status
 * and the announced length.
 */
#include "net/http_exchange.h"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 128 KiB. A body announced below this gets no Throttled reports at all, while a body of unknown
// length always gets them.
constexpr std::uint64_t progress_floor = 131'072;
constexpr auto progress_interval = milliseconds(300);
// Reserved when the length is unknown or untrusted, so a small body usually needs no regrowth.
constexpr std::uint64_t default_reserve = 65'536;

// One request's state, shared with libcurl's callbacks.
struct Exchange {
  explicit Exchange(CURL* handle, const ExchangeRules& rules) : handle(handle), rules(rules) {}
  CURL* handle;
  // Held by reference, so the rules must outlive the request; exchange_on keeps both alive for the
  // whole perform.
  const ExchangeRules& rules;
  Clock::time_point start = Clock::now();
  HeadWatch head;
  bool reading = false;        // the final head ended; body bytes follow
  bool stopped_early = false;  // another status: its body is not wanted
  // Set only at the end of the head and only with trust_length; left empty otherwise, which also
  // skips the length match in exchange_on.
  std::optional<std::uint64_t> length;
  std::string body;
  std::uint64_t received = 0;
  // Decided once at the end of the head; on_body reports only while it is set.
  bool reporting = false;
  Clock::time_point last_report;
  // connected and the last_* counters serve only the StallWatch rule; last_activity is also
  // refreshed by the header and body callbacks.
  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_sent = 0;
  curl_off_t last_received = 0;
  std::optional<std::string> failure;  // decided inside a callback
};

// An unset deadline never expires.
bool past_deadline(const Exchange& exchange, Clock::time_point now) {
  return exchange.rules.deadline && now - exchange.start >= *exchange.rules.deadline;
}

// Both cut a request off wherever it stands: in the head, the body or waiting for either.
std::optional<std::string> late_or_oversized(Exchange& exchange, HeadVerdict head, Clock::time_point now) {
  const ExchangeTexts& texts = exchange.rules.texts;
  // When several hold at once, the deadline text wins over the head's size and time texts.
  if (past_deadline(exchange, now)) return texts.past_deadline;
  if (head == HeadVerdict::TooLarge) return texts.head_too_large;
  if (head == HeadVerdict::TooSlow) return texts.head_too_slow;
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
  // A zero return makes libcurl abort with a write error; exchange_on answers the kept text
  // instead.
  if (auto failure = late_or_oversized(exchange, watch_head_line(exchange.head, line, now), now)) {
    exchange.failure = std::move(failure);
    return 0;
  }
  // Before the final head ends, each line is only counted; a 1xx head's blank line does not set
  // ended.
  if (!exchange.head.ended) return length;
  // The end of the final answer's head; interim 1xx answers came before it.
  const ExchangeRules& rules = exchange.rules;
  // Example: a 404 when 200 is wanted ends the transfer before any body byte, and exchange_on
  // answers the status text for 404.
  if (rules.stop_at_other_status && exchange.head.status != rules.body_status) {
    exchange.stopped_early = true;
    return 0;
  }
  curl_off_t announced = -1;
  if (rules.trust_length &&
      curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
    exchange.length = static_cast<std::uint64_t>(announced);
  // Example: 600 MiB announced against a 512 MiB cap fails here, before one body byte is read.
  if (exchange.length && *exchange.length > rules.cap) {
    exchange.failure = rules.texts.too_large;
    return 0;
  }
  if (!rules.sink) exchange.body.reserve(exchange.length ? *exchange.length : default_reserve);
  exchange.reading = true;
  const ProgressReport* progress = rules.progress;
  // Example: an announced 100,000 bytes gives no reports; 200,000 gives (0, 200000) now and later
  // reports from on_body.
  if (rules.pace == ProgressPace::Throttled && progress && *progress &&
      (!exchange.length || *exchange.length >= progress_floor)) {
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
    exchange.failure = exchange.rules.texts.past_deadline;
    return 0;
  }
  // Every piece counts toward the cap: 1,000 bytes received plus a 500-byte piece against a 1,200
  // cap fails, so an unknown length is still bounded.
  if (exchange.received + length > exchange.rules.cap) {
    exchange.failure = exchange.rules.texts.too_large;
    return 0;
  }
  if (exchange.rules.sink) {
    if (auto taken = (*exchange.rules.sink)(std::string_view(data, length)); !taken) {
      exchange.failure = std::move(taken.error());
      return 0;
    }
  } else {
    exchange.body.append(data, length);
  }
  exchange.received += length;
  // After the opening report, each later one comes no sooner than 300 ms after the previous.
  if (exchange.reporting && now - exchange.last_report >= progress_interval) {
    exchange.last_report = now;
    (*exchange.rules.progress)(exchange.received, exchange.length);
  }
  return length;
}

// The deadline, the head's time and the stall watchdog; libcurl calls this at least once a second.
int on_transfer(void* user, curl_off_t download_total, curl_off_t received, curl_off_t upload_total, curl_off_t sent) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto now = Clock::now();
  const auto* watch = std::get_if<StallWatch>(&exchange.rules.stall);
  if (watch) {
    if (!exchange.connected) {
      // Until the connection (TLS included) stands, the connect limit applies.
      curl_off_t ready = 0;
      // Until the pre-transfer time is positive, the tick returns here without further checks, so
      // CURLOPT_CONNECTTIMEOUT_MS bounds that phase.
      if (curl_easy_getinfo(exchange.handle, CURLINFO_PRETRANSFER_TIME_T, &ready) != CURLE_OK || ready <= 0) return 0;
      exchange.connected = true;
      // The stall clock starts at the connection, so a slow handshake never counts as a stall.
      exchange.last_activity = now;
    }
    if (sent != exchange.last_sent || received != exchange.last_received) {
      exchange.last_sent = sent;
      exchange.last_received = received;
      exchange.last_activity = now;
    }
  }
  if (auto failure = late_or_oversized(exchange, watch_head_time(exchange.head, exchange.handle, now), now)) {
    exchange.failure = std::move(failure);
    // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK; the kept text replaces that code.
    return 1;
  }
  if (watch) {
    // Example: with 512 of a 1,024-byte POST sent, the send limit applies; once all is sent, or
    // for a GET, the receive limit applies.
    const bool sending = upload_total > 0 && sent < upload_total;
    if (now - exchange.last_activity >= (sending ? watch->send : watch->receive)) {
      exchange.failure = exchange.rules.texts.stalled;
      return 1;
    }
  }
  const ProgressReport* progress = exchange.rules.progress;
  // Reports libcurl's own counters, so the same count repeats on ticks where nothing arrives.
  if (exchange.rules.pace == ProgressPace::EveryTick && progress && *progress && received > 0) {
    std::optional<std::uint64_t> total;
    if (download_total > 0) total = static_cast<std::uint64_t>(download_total);
    (*progress)(static_cast<std::uint64_t>(received), total);
  }
  return 0;
}

}  // namespace

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  // On failure the old list is left unchanged and still owned.
  if (!longer) return false;
  (void)list.release();
  list.reset(longer);
  return true;
}

Result<std::string> exchange_on(CURL* handle, const ExchangeRules& rules) {
  // Resets a possibly reused handle, so no option of the previous request carries over.
  begin_http_request(handle, rules.route, rules.session);
  Exchange exchange(handle, rules);
  exchange.head.limits = rules.head;
  // libcurl writes its message into this stack buffer, which is why the buffer is unhooked after
  // perform.
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, rules.url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.connect_time.count()));
  // libcurl itself ends a transfer slower than 1 byte per second for this long, as a transport
  // failure.
  if (const auto* low_speed = std::get_if<LowSpeedLimit>(&rules.stall)) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(low_speed->time.count()));
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  // Without this, libcurl never calls on_transfer, and time limits would be checked only as bytes
  // arrive.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  if (rules.post_body) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rules.post_body->size()));
    // libcurl does not copy these bytes, so post_body must stay alive through perform.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, rules.post_body->data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  if (rules.headers && *rules.headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, rules.headers->get());

  // Restarts the clock after setup, so the deadline counts from just before sending.
  exchange.start = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  // The handle may stay with its thread; nothing of this call may point into it afterwards.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  // A callback's text comes first, since its abort turns code into a generic error. Then come a
  // stopped status, libcurl's failure, a status read together with its body, and a short body.
  if (exchange.failure) return fail(std::move(*exchange.failure));
  if (exchange.stopped_early) return fail(rules.texts.status(exchange.head.status));
  if (code != CURLE_OK) return fail(rules.texts.transport(code, *detail ? detail : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != rules.body_status) return fail(rules.texts.status(status));
  // Example: 10,000 bytes announced and 9,000 received is partial.
  if (exchange.length && *exchange.length != exchange.received) return fail(rules.texts.partial);
  return std::move(exchange.body);
}

}  // namespace velmora::net
