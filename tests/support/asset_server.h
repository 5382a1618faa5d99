/*
 * Runs an HTTPS server on a background thread for the life of the object, bound to a free loopback
 * port. The constructor registers the logging hook, the folder mount and the scripted routes,
 * binds, starts listen_after_bind on thread_, and spins until the server reports running, so
 * port() and origin() work once construction ends. Handlers that hold a response open wait on
 * released_ under lock_ until stopping_ is set; stop() sets it, wakes them, then stops the server
 * and joins the thread, and the destructor calls stop(). The request log shares lock_ with that
 * flag.
 */
#pragma once
// A loopback HTTPS asset server for client and reader tests: a folder served as files, and
// scripted answers under "/script/" (statuses, sizes, short and growing bodies, a trickle, a
// silent answer). Every request's method, target and headers are logged.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_ca.h"

namespace velmora::testing {

struct LoggedRequest {
  std::string method;
  std::string target;  // as the request line carried it
  httplib::Headers headers;
};

class AssetServer {
 public:
  AssetServer(const TestCertificate& certificate, const std::filesystem::path& folder)
      : server_(certificate.cert_file.c_str(), certificate.key_file.c_str()) {
    // Runs before any route, records the request under lock_, and returns Unhandled so normal
    // routing still answers it.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard guard(lock_);
      log_.push_back({request.method, request.target, request.headers});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.set_mount_point("/", folder.string());
    server_.Get(R"(/script/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      // Every 3xx status carries a Location: /script/status/302 answers 302 pointing at
      // /elsewhere.
      if (response.status / 100 == 3) response.set_header("Location", "/elsewhere");
      response.set_content("{}", "application/json");
    });
    server_.Post(R"(/script/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      // A 204 gets no body; every other status gets a small JSON one.
      if (response.status != 204) response.set_content("{\"ok\":true}", "application/json");
    });
    server_.Get(R"(/script/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(std::string(std::stoul(request.matches[1]), 'x'), "application/octet-stream");
    });
    // Announces a length and never sends the body.
    server_.Get(R"(/script/announce/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      // The declared length is announced, but the provider sends nothing and returns false once
      // stop() is called or 20 s pass, ending the connection.
      response.set_content_provider(std::stoul(request.matches[1]), "application/octet-stream",
                                    [this](std::size_t, std::size_t, httplib::DataSink&) {
                                      wait_for_stop(std::chrono::seconds(20));
                                      return false;
                                    });
    });
    server_.Get("/script/short", [](const httplib::Request&, httplib::Response& response) {
      // Declares 100 bytes and writes 50 at offset 0; the next call, at offset 50, returns false,
      // so the body stops short of its announced length.
      response.set_content_provider(100, "application/octet-stream",
                                    [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0) sink.write(std::string(50, 's').data(), 50);
                                      return offset == 0;
                                    });
    });
    // Without a length: 1,000-byte chunks up to 1 MB.
    server_.Get("/script/grow", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [](std::size_t offset, httplib::DataSink& sink) {
                                              // Ends at offset 1,000,000, after 1,000 chunks of
                                              // 1,000 bytes.
                                              if (offset >= 1'000'000) {
                                                sink.done();
                                                return true;
                                              }
                                              return sink.write(std::string(1000, 'g').data(), 1000);
                                            });
    });
    // Without a length: `count` chunks of 64 KiB, one per `ms` milliseconds.
    server_.Get(R"(/script/paced/(\d+)/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::size_t count = std::stoul(request.matches[1]);
      const auto pause = std::chrono::milliseconds(std::stoul(request.matches[2]));
      response.set_chunked_content_provider("application/octet-stream",
                                            [this, count, pause](std::size_t offset, httplib::DataSink& sink) {
                                              // paced/3/100 sends 3 × 65,536 = 196,608 bytes with
                                              // a 100 ms pause before each chunk; a stop during a
                                              // pause ends the body early with false.
                                              if (offset >= count * 65536) {
                                                sink.done();
                                                return true;
                                              }
                                              if (wait_for_stop(pause)) return false;
                                              return sink.write(std::string(65536, 'p').data(), 65536);
                                            });
    });
    // Headers, then the status line is all: nothing else ever comes.
    server_.Get("/script/silent", [this](const httplib::Request&, httplib::Response& response) {
      // The handler waits for stop() or 20 s before setting any content.
      wait_for_stop(std::chrono::seconds(20));
      response.set_content("late", "text/plain");
    });
    // Kept connections of the client would otherwise hold the stop for the default 5 s.
    server_.set_keep_alive_timeout(1);
    // Binding before the thread starts gives the port at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;
  ~AssetServer() { stop(); }

  void stop() {
    {
      std::lock_guard guard(lock_);
      // The flag is set under lock_, so a handler checking it in wait_for cannot miss the wake-up.
      stopping_ = true;
    }
    released_.notify_all();
    // Waiting handlers are released first so stopping and joining need not sit out their limits;
    // joinable makes a later call, such as the destructor's after an explicit stop(), do nothing
    // more.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  std::vector<LoggedRequest> requests() {
    std::lock_guard guard(lock_);
    // Returns a copy, so callers can read it while the server keeps logging.
    return log_;
  }
  std::size_t requests_for(const std::string& target) {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    // Compares the target as the request line carried it, query string included.
    for (const auto& request : log_) count += request.target == target;
    return count;
  }

 private:
  // True when the server is stopping.
  bool wait_for_stop(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // True at once if stopping_ is already set; false if limit passes without a stop.
    return released_.wait_for(guard, limit, [this] { return stopping_; });
  }

  httplib::SSLServer server_;
  std::mutex lock_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<LoggedRequest> log_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::testing
