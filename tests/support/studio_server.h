#pragma once
// A loopback HTTPS server for the statistics and studio services: answers are set per method and
// path while it runs (404 otherwise), and every request's method, path, headers and body are
// logged. An answer may be held until the test releases it.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_ca.h"

namespace velmora::testing {

struct ServedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  std::string get_header_value(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
};

struct CannedAnswer {
  int status = 200;
  std::string body;
  bool held = false;  // answered only after release()
};

class StudioServer {
 public:
  explicit StudioServer(const TestCertificate& certificate)
      : server_(certificate.cert_file.c_str(), certificate.key_file.c_str()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  StudioServer(const StudioServer&) = delete;
  StudioServer& operator=(const StudioServer&) = delete;
  ~StudioServer() {
    release();
    server_.stop();
    thread_.join();
  }

  // host:port, as the program's server setting names it.
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  void answer(const std::string& method, const std::string& path, CannedAnswer canned) {
    std::lock_guard guard(lock_);
    answers_[{method, path}] = std::move(canned);
  }

  // Lets every held answer go, now and from now on.
  void release() {
    {
      std::lock_guard guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }

  // Holds held answers again until the next release().
  void hold() {
    std::lock_guard guard(lock_);
    released_ = false;
  }

  // Waits until `count` requests have arrived (true) or the limit passed.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return log_.size() >= count; });
  }

  std::vector<ServedRequest> requests() {
    std::lock_guard guard(lock_);
    return log_;
  }
  std::size_t count(const std::string& method, const std::string& path) {
    std::lock_guard guard(lock_);
    std::size_t n = 0;
    for (const auto& request : log_) n += request.method == method && request.path == path;
    return n;
  }

 private:
  void serve(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock guard(lock_);
    log_.push_back({request.method, request.path, request.headers, request.body});
    changed_.notify_all();
    auto found = answers_.find({request.method, request.path});
    if (found == answers_.end()) {
      response.status = 404;
      return;
    }
    const CannedAnswer canned = found->second;
    if (canned.held) changed_.wait_for(guard, std::chrono::seconds(20), [this] { return released_; });
    response.status = canned.status;
    if (canned.status != 204) response.set_content(canned.body, "application/json");
  }

  httplib::SSLServer server_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, CannedAnswer> answers_;
  std::vector<ServedRequest> log_;
  bool released_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::testing
