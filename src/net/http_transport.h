#pragma once
// The HTTP sessions of the program on libcurl: one easy handle per thread and route, kept open so
// later requests reuse its connections, TLS sessions and HTTP/2 streams.
#include <curl/curl.h>

#include <memory>

namespace velmora::net {

// Loopback hosts go direct; every other host goes through the environment's proxy settings.
enum class HttpRoute { Direct, Proxied };

struct CurlHandleFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleFree>;

// A new session of its own (one call's session); null when the library cannot start one.
CurlHandle open_http_session();

// This thread's session for the route, opened on first use and closed when the thread ends. A
// session that could not be opened is not kept: the next call tries again. Null on failure.
CURL* shared_http_session(HttpRoute route);

// Where callers' sessions differ; the program's client uses the defaults, the updater its own.
struct SessionRules {
  const char* user_agent = "Velmora/1";
  bool qa_trust_file = true;      // in QA runs the VELMORA_QA_CA_FILE store replaces the system's
  bool hide_proxy_answer = true;  // a proxy's CONNECT answer does not reach the header callback
};

// Clears what the previous request set (connections stay) and sets what every request shares:
// the user agent, http/https only, no redirects, cookies, netrc or authentication, HTTP/2 over
// TLS, peer and host verified against the system store (in QA runs, when the rules allow, the
// VELMORA_QA_CA_FILE store instead), and the route's proxy choice.
void begin_http_request(CURL* handle, HttpRoute route, const SessionRules& rules = {});

}  // namespace velmora::net
