/*
 * Serves a few fixed routes over plain HTTP on a loopback port, from a background httplib thread.
 * Tests swap the description and package bodies with serve(), and read the headers of the latest
 * description request with description_header(); the handlers and the test share both under one
 * mutex. "/files/moved" redirects to the package route. "/files/hung" sends two bytes, then stalls
 * until the server is destroyed or 20 seconds pass. The destructor sets stopping_ and wakes that
 * stall before stopping the server.
 */
#pragma once
// A loopback release server for updater tests: the release description, the package, a redirect
// and a package that never finishes.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::updater {

class ReleaseServer {
 public:
  ReleaseServer() {
    // The headers are copied under the lock so that description_header() can read them safely from
    // the test thread while requests keep arriving.
    server_.Get("/velmora/downloads/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard guard(lock_);
      description_headers_ = request.headers;
      response.set_content(description, "application/json");
    });
    server_.Get("/files/velmora", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard guard(lock_);
      response.set_content(package, "application/octet-stream");
    });
    server_.Get("/files/moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(url("/files/velmora"));
    });
    server_.Get("/files/hung", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
            // Only the first call writes. Returning false after the wait ends the chunked stream,
            // so a client sees two bytes and then up to 20 seconds of silence.
            if (offset == 0) sink.write("MZ", 2);
            std::unique_lock guard(lock_);
            released_.wait_for(guard, std::chrono::seconds(20), [this] { return stopping_; });
            return false;
          });
    });
    // Binding before the thread starts means port_ is already known when the constructor returns,
    // so url() can be used at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    // Waking the hung provider first lets its response end right away instead of at the 20-second
    // limit, before stop() and join().
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Both bodies are replaced together, so any request served after this call sees the new pair.
  void serve(std::string new_description, std::string new_package) {
    std::lock_guard guard(lock_);
    description = std::move(new_description);
    package = std::move(new_package);
  }

  // A header of the last request for the description; empty when it had none.
  std::string description_header(const std::string& name) {
    std::lock_guard guard(lock_);
    auto it = description_headers_.find(name);
    return it == description_headers_.end() ? std::string() : it->second;
  }

 private:
  httplib::Server server_;
  httplib::Headers description_headers_;
  std::mutex lock_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::string description, package;
  int port_ = 0;
  std::thread thread_;
};

// The values are pasted in without escaping, so the arguments must not contain quotes or
// backslashes.
inline std::string release_json(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version +
         R"(","notes":"Fixes","pub_date":"2026-12-13T00:00:00Z","platforms":{"linux-x86_64":{"url":")" + url +
         R"(","signature":")" + signature + R"("}}})";
}

}  // namespace velmora::updater
