#pragma once
// Bounds on the head of an HTTP answer (status line and header lines, interim 1xx answers
// included): one size for all of it and one time from the connection standing to the end of the
// final answer's head. Without them a server that sends one header line at a time, or one
// "100 Continue" after another, holds a request for as long as it likes.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora::net {

struct HeadLimits {
  std::size_t max_bytes = 65'536;
  std::chrono::steady_clock::duration time{};
};

enum class HeadVerdict { Fine, TooLarge, TooSlow };

// One request's head as it arrives.
struct HeadWatch {
  HeadLimits limits;
  std::optional<std::chrono::steady_clock::time_point> since;  // the connection stood
  std::size_t bytes = 0;
  long status = 0;     // of the latest status line
  bool ended = false;  // the final answer's head is complete
};

// The three-digit status of an "HTTP/…" status line.
std::optional<long> http_status_of_line(std::string_view line);

// Counts one line of the header callback. Lines after the final head (trailers) are not counted.
HeadVerdict watch_head_line(HeadWatch& watch, std::string_view line, std::chrono::steady_clock::time_point now);

// For the progress callback, which also runs while nothing arrives: starts the clock once the
// connection (TLS included) stands and tells whether the head is late.
HeadVerdict watch_head_time(HeadWatch& watch, CURL* handle, std::chrono::steady_clock::time_point now);

}  // namespace velmora::net
