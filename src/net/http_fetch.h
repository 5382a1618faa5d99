#pragma once
// One GET for the updater on the program's HTTP layer, by the updater's own rules: TLS
// verification on, no redirects, no cookies, a size cap and time limits, progress reported as the
// body arrives.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::net {

struct FetchProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;  // when the server gave a length
};
using ProgressHandler = std::function<void(const FetchProgress&)>;

struct FetchLimits {
  std::uint64_t max_bytes = 512ull << 20;
  std::chrono::seconds connect_timeout{15};
  // A transfer slower than one byte per second for this long is cut off (a hung server).
  std::chrono::seconds stall_timeout{30};
  // The answer's head (64 KiB at most, interim answers included) from the connection standing:
  // header lines sent one by one keep bytes moving, yet are no answer.
  std::chrono::seconds head_timeout{30};
  // The whole request from its start; a trickle faster than the stall rule ends here.
  std::chrono::seconds deadline{3600};
};

// HTTPS for any host; plain HTTP only for the loopback address (local test servers).
bool allowed_url(const std::string& url);

// An extra request header: a token name and a value without line breaks.
struct RequestHeader {
  std::string name;
  std::string value;
};
bool valid_request_header(const RequestHeader& header);

// The body of a 200 answer.
Result<std::string> fetch(const std::string& url, const FetchLimits& limits, const ProgressHandler& progress = {},
                          const std::vector<RequestHeader>& headers = {});

}  // namespace velmora::net
