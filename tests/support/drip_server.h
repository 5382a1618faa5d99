#pragma once
// A loopback server (plain or TLS) that answers every request slowly: it writes an opening, then
// one piece again and again with a pause between, for as long as it is allowed or the client
// listens. It shows whether a client cuts off a server that keeps bytes moving without ever
// finishing its answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_ca.h"

namespace velmora::testing {

struct DripScript {
  std::string opening;
  std::string piece;
  std::chrono::milliseconds pause{100};
  std::chrono::milliseconds lasting{15000};  // then the connection is closed
};

class DripServer {
 public:
  explicit DripServer(DripScript script, const std::optional<TestCertificate>& tls = std::nullopt)
      : script_(std::move(script)) {
    if (tls) {
      context_ = SSL_CTX_new(TLS_server_method());
      if (!context_ || SSL_CTX_use_certificate_chain_file(context_, tls->cert_file.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(context_, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("drip server: TLS setup failed");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("drip server: no loopback port");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  DripServer(const DripServer&) = delete;
  DripServer& operator=(const DripServer&) = delete;
  ~DripServer() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (context_) SSL_CTX_free(context_);
  }

  std::string url(const std::string& path) const {
    return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    // A client that gave up must not end the test process through SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      answer(client);
      ::close(client);
      std::lock_guard guard(lock_);
      if (stopping_) return;
    }
  }

  void answer(int client) {
    SSL* tls = nullptr;
    if (context_) {
      tls = SSL_new(context_);
      SSL_set_fd(tls, client);
      if (SSL_accept(tls) != 1) {
        SSL_free(tls);
        return;
      }
    }
    const auto send = [&](const std::string& bytes) {
      if (tls) return SSL_write(tls, bytes.data(), static_cast<int>(bytes.size())) > 0;
      return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    // The request's head; a small body that follows it is never read.
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n =
          tls ? SSL_read(tls, buffer, sizeof buffer) : static_cast<int>(::read(client, buffer, sizeof buffer));
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto end = std::chrono::steady_clock::now() + script_.lasting;
    if (send(script_.opening)) {
      std::unique_lock guard(lock_);
      while (std::chrono::steady_clock::now() < end) {
        if (stopped_.wait_for(guard, script_.pause, [this] { return stopping_; })) break;
        guard.unlock();
        const bool sent = send(script_.piece);
        guard.lock();
        if (!sent) break;
      }
    }
    if (tls) {
      SSL_shutdown(tls);
      SSL_free(tls);
    }
  }

  DripScript script_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora::testing
