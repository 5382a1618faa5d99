/*
 * Makes and prepares libcurl handles. The library starts once per process, each thread keeps one
 * reused handle per route, and begin_http_request returns a handle to the program's common options
 * before every request. Request options must be set after that reset.
 */
#include "net/http_transport.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::net {
namespace {

bool library_ready() {
  // The static local runs curl_global_init once even across threads; a failure is remembered, and
  // every later open answers null.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Only QA runs may trust another store, so tests can trust the CA they made; verification itself
// is never switched off.
std::optional<std::string> qa_trust_file() {
  // Both variables are needed, and an empty file name counts as none.
  if (!std::getenv("VELMORA_QA_DATA_DIR")) return std::nullopt;
  const char* file = std::getenv("VELMORA_QA_CA_FILE");
  if (!file || !*file) return std::nullopt;
  return std::string(file);
}

}  // namespace

CurlHandle open_http_session() {
  if (!library_ready()) return nullptr;
  return CurlHandle(curl_easy_init());
}

CURL* shared_http_session(HttpRoute route) {
  // One handle each for direct and proxied requests, so a kept connection serves only its own
  // route.
  thread_local CurlHandle direct;
  thread_local CurlHandle proxied;
  CurlHandle& slot = route == HttpRoute::Direct ? direct : proxied;
  if (!slot) slot = open_http_session();
  return slot.get();
}

void begin_http_request(CURL* handle, HttpRoute route, const SessionRules& rules) {
  // Drops all earlier options but keeps the handle's live connections and caches.
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, rules.user_agent);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // HTTP/2 where TLS can negotiate it, HTTP/1.1 on plain http.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // No signals are used, since handles live on several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto trust = rules.qa_trust_file ? qa_trust_file() : std::nullopt) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, trust->c_str());
    // Clears the directory so that only the given file is trusted.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  // The proxy's own CONNECT answer is not the server's answer.
  if (rules.hide_proxy_answer) curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // "*" bypasses every proxy, including those from the environment.
  if (route == HttpRoute::Direct) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
}

}  // namespace velmora::net
