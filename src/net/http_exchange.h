#pragma once
// One request on a libcurl session, read by the caller's rules: which status brings the body, the
// body's size cap, the deadline, the head's bounds, how a stalled transfer ends, how progress is
// reported and the caller's own failure texts. Every HTTP caller of the program sends through it.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/http_head.h"
#include "net/http_transport.h"
#include "platform/result.h"

namespace velmora::net {

// (received so far, total when the server announced a length)
using ProgressReport = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Takes each piece of a body as it arrives; a failure stops the transfer with its text.
using BodyPieces = std::function<Status(std::string_view piece)>;

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// Adds one "Name: value" line; false when the library is out of memory.
bool append_header(HeaderList& list, const std::string& line);

// The program's own stall watchdog: the longest time without a byte moving in the direction the
// transfer is going. Until the connection (TLS included) stands only the connect limit applies.
struct StallWatch {
  std::chrono::milliseconds send;
  std::chrono::milliseconds receive;
};

// libcurl's own rule: slower than one byte per second for this long ends the transfer as a
// transport failure.
struct LowSpeedLimit {
  std::chrono::seconds time;
};

enum class ProgressPace {
  // (0, total) when the head ends, unless the announced length is under 128 KiB, then at most
  // once per 300 ms as the body arrives.
  Throttled,
  // On each of libcurl's progress calls once a byte arrived; the total as libcurl knows it.
  EveryTick,
};

struct ExchangeTexts {
  const char* past_deadline = "";   // the whole request ran past its deadline
  const char* head_too_large = "";  // the head outgrew its byte limit
  const char* head_too_slow = "";   // the head was not complete in time
  const char* stalled = "";         // the stall watchdog fired
  const char* too_large = "";       // the body outgrew the cap
  const char* partial = "";         // fewer bytes than the announced length
  // A libcurl failure; detail is libcurl's own message for it.
  std::string (*transport)(CURLcode code, std::string_view detail) = nullptr;
  // An answer with another status than the one whose body is read.
  std::string (*status)(long status) = nullptr;
};

struct ExchangeRules {
  std::string url;
  HttpRoute route = HttpRoute::Proxied;
  SessionRules session;
  std::optional<std::string_view> post_body;  // a POST of these bytes; a GET without
  const HeaderList* headers = nullptr;
  long body_status = 200;  // the one status whose body is wanted
  // True: another status ends the transfer at the end of its head. False: its body is read too
  // (within the cap) and the status is judged once the transfer is over.
  bool stop_at_other_status = true;
  std::uint64_t cap = 0;
  // True: the announced length is refused above the cap at the end of the head and must match
  // what arrived. False: it counts as unknown.
  bool trust_length = true;
  std::optional<std::chrono::steady_clock::duration> deadline;  // from just before the request is sent
  std::chrono::milliseconds connect_time{0};
  std::variant<StallWatch, LowSpeedLimit> stall = StallWatch{};
  HeadLimits head;  // its time counts from the connection standing
  const ProgressReport* progress = nullptr;
  ProgressPace pace = ProgressPace::Throttled;
  const BodyPieces* sink = nullptr;  // receives the body instead of the answer's text
  ExchangeTexts texts;
};

// Sends the request on the session and reads the answer by the rules: the wanted body, or the
// first failure's text. Nothing of this call stays pointed at from the session afterwards.
Result<std::string> exchange_on(CURL* session, const ExchangeRules& rules);

}  // namespace velmora::net
