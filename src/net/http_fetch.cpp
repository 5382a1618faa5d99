#include "net/http_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "net/http_head.h"

namespace velmora::updater {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  const ProgressHandler* progress = nullptr;
  Clock::time_point start = Clock::now();
  Clock::duration deadline{};
  platform::HeadWatch head;
  std::optional<std::string> failure;  // decided inside a callback
};

// The deadline and the head's bounds, wherever the request stands.
std::optional<std::string> cut_off(const Transfer& transfer, platform::HeadVerdict head, Clock::time_point now) {
  if (now - transfer.start >= transfer.deadline) return "The update server took too long to send the download.";
  if (head == platform::HeadVerdict::TooLarge) return "The update server sent an answer with too many headers.";
  if (head == platform::HeadVerdict::TooSlow) return "The update server did not answer in time.";
  return std::nullopt;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const auto now = Clock::now();
  if (auto failure = cut_off(transfer, platform::watch_head_line(transfer.head, {data, length}, now), now)) {
    transfer.failure = std::move(failure);
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.body.size() + length > transfer.max_bytes) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  transfer.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (auto failure = cut_off(transfer, platform::watch_head_time(transfer.head, transfer.handle, now), now)) {
    transfer.failure = std::move(failure);
    return 1;
  }
  if (transfer.progress && *transfer.progress && received > 0) {
    DownloadProgress event{static_cast<std::uint64_t>(received), std::nullopt};
    if (total > 0) event.total = static_cast<std::uint64_t>(total);
    (*transfer.progress)(event);
  }
  return 0;
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool valid_request_header(const RequestHeader& header) {
  static constexpr std::string_view token_marks = "!#$%&'*+-.^_`|~";
  if (header.name.empty()) return false;
  for (unsigned char c : header.name)
    if (!std::isalnum(c) && token_marks.find(static_cast<char>(c)) == std::string_view::npos) return false;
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
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, &curl_slist_free_all);
  for (const auto& header : headers) {
    if (!valid_request_header(header)) return fail(fmt::format("The request header \"{}\" is not valid.", header.name));
    const std::string line = header.name + ": " + header.value;
    curl_slist* longer = curl_slist_append(header_list.get(), line.c_str());
    if (!longer) return fail("The network library could not start.");
    header_list.release();
    header_list.reset(longer);
  }
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return fail("The network library could not start.");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("The network library could not start.");

  Transfer transfer;
  transfer.handle = curl.get();
  transfer.max_bytes = limits.max_bytes;
  transfer.progress = &progress;
  transfer.deadline = limits.deadline;
  transfer.head.limits.time = limits.head_timeout;
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Velmora-updater");
  if (header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

  transfer.start = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  if (transfer.failure) return fail(std::move(*transfer.failure));
  if (transfer.too_large) return fail("The update server sent more than the allowed size.");
  if (code != CURLE_OK)
    return fail(fmt::format("The update server could not be reached: {}", *error ? error : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return fail(fmt::format("The update server answered with status {}.", status));
  return std::move(transfer.body);
}

}  // namespace velmora::updater
