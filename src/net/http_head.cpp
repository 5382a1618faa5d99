/*
 * Tracks an answer's head by line and by clock. Each status line sets the latest status, and the
 * blank line after a status of 200 or more ends the head. Its byte count and the time since the
 * connection stood are checked against the limits.
 */
#include "net/http_head.h"

namespace velmora::net {

std::optional<long> http_status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const auto space = line.find(' ');
  // Example: in "HTTP/1.1 200 OK" the space is at index 8 and the digits at 9 to 11, giving 200;
  // "HTTP/2 404" gives 404.
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

HeadVerdict watch_head_line(HeadWatch& watch, std::string_view line, std::chrono::steady_clock::time_point now) {
  if (watch.ended) return HeadVerdict::Fine;
  // A line proves the connection stands even before the progress callback noticed it.
  if (!watch.since) watch.since = now;
  watch.bytes += line.size();
  if (watch.bytes > watch.limits.max_bytes) return HeadVerdict::TooLarge;
  if (now - *watch.since >= watch.limits.time) return HeadVerdict::TooSlow;
  if (auto status = http_status_of_line(line)) {
    watch.status = *status;
  } else if ((line == "\r\n" || line == "\n") && watch.status >= 200) {
    watch.ended = true;
  }
  return HeadVerdict::Fine;
}

HeadVerdict watch_head_time(HeadWatch& watch, CURL* handle, std::chrono::steady_clock::time_point now) {
  if (watch.ended) return HeadVerdict::Fine;
  if (!watch.since) {
    curl_off_t ready = 0;
    // The clock only starts here; the head is not judged late in that same tick.
    if (curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &ready) == CURLE_OK && ready > 0) watch.since = now;
    return HeadVerdict::Fine;
  }
  return now - *watch.since >= watch.limits.time ? HeadVerdict::TooSlow : HeadVerdict::Fine;
}

}  // namespace velmora::net
