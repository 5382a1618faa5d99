// The HTTP client with real libcurl against a loopback HTTPS server whose CA the test made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "net/http_client.h"
#include "remote_assets/network_fixture.h"
#include "support/drip_server.h"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 1 MiB, the default cap for get.
constexpr std::uint64_t big_cap = 1 << 20;

class HttpClientTest : public ::testing::Test {
 protected:
  // Downloads a fixture path with download_shared, by default with a 1 MiB cap and a 60 s
  // deadline.
  Result<std::string> get(const std::string& path, std::uint64_t cap = big_cap, std::chrono::nanoseconds deadline = 60s,
                          const DownloadProgress& progress = {}) {
    auto url = parse_http_url(net.url(path));
    // EXPECT rather than ASSERT, as gtest's ASSERT cannot be used in a function returning a value.
    EXPECT_TRUE(url) << path;
    return download_shared(*url, cap, deadline, progress);
  }
  testing::NetworkFixture net;
};

// "<ok>" makes an unexpected success show up in a comparison against an error text.
std::string failure(const Result<std::string>& result) { return result ? "<ok>" : result.error(); }

// A redirect, 401 or 403, 404 and other statuses each have their text. So do a body over the cap,
// a body that grows past it, and a body shorter than announced.
TEST_F(HttpClientTest, StatusesAndBrokenBodiesAnswerTheirTexts) {
  struct Case {
    std::string path;
    std::uint64_t cap;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"/script/status/302", big_cap, "VPS перенаправляет запрос. Укажите конечный HTTPS-адрес."},
      {"/script/status/401", big_cap, "VPS отказал в доступе к ресурсу"},
      {"/script/status/403", big_cap, "VPS отказал в доступе к ресурсу"},
      {"/script/status/404", big_cap, "Этот ресурс ещё не опубликован на VPS"},
      {"/script/status/500", big_cap, "VPS вернул ошибку HTTP 500"},
      {"/script/bytes/1001", 1000, "Размер файла с VPS превышает допустимый предел"},
      // The length alone refuses it: the body never comes, and no time-out is waited for.
      {"/script/announce/5000", 4999, "Размер файла с VPS превышает допустимый предел"},
      {"/script/grow", 5000, "Размер файла с VPS превышает допустимый предел"},
      {"/script/short", big_cap, "VPS передал ресурс не полностью"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(failure(get(c.path, c.cap)), c.text) << c.path;
    // The 3 s bound shows each failure is decided from the answer, not by a time-out.
    EXPECT_LT(Clock::now() - start, 3s) << c.path;
  }
}

// 1000 bytes under a cap of 1000 passes, while 1001 fails in the table above.
TEST_F(HttpClientTest, TheExactCapIsAccepted) {
  auto body = get("/script/bytes/1000", 1000);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), 1000u);
}

// Only the path goes out; the POST URL's query and fragment are dropped. Both requests carry
// User-Agent Velmora/1 and no cookie, encoding or credential headers, and the POST adds a JSON
// content type.
TEST_F(HttpClientTest, OnlyThePathAndNoCookieEncodingOrCredentialsGoOut) {
  testing::write_file(net.files() / "a.json", "{}");
  ASSERT_TRUE(get("/a.json"));
  ASSERT_TRUE(post_json(net.url("/script/status/200?secret=1#part"), "{}"));
  const auto requests = net.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a.json");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/script/status/200");
  for (const auto& request : requests) {
    EXPECT_EQ(request.headers.find("User-Agent")->second, "Velmora/1");
    for (const char* header : {"Cookie", "Accept-Encoding", "Authorization", "Proxy-Authorization"})
      EXPECT_EQ(request.headers.count(header), 0u) << header;
  }
  EXPECT_EQ(requests[1].headers.find("Content-Type")->second, "application/json");
}

// A 100000-byte body gives no calls. A paced body with no announced length starts at (0, none),
// then calls at least about 250 ms apart with rising counts. A 200000-byte body starts at (0,
// 200000).
TEST_F(HttpClientTest, ProgressFollowsTheAnnouncedLengthAndThrottle) {
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
  std::vector<Clock::time_point> times;
  DownloadProgress record = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    calls.emplace_back(received, total);
    times.push_back(Clock::now());
  };
  ASSERT_TRUE(get("/script/bytes/100000", big_cap, 60s, record));
  EXPECT_TRUE(calls.empty());

  // The doubled cap keeps the size limit out of this timing check.
  ASSERT_TRUE(get("/script/paced/10/100", big_cap * 2, 60s, record));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, std::optional<std::uint64_t>()));
  // Chunks come every 100 ms; calls come at most every 300 ms (seen here a little late or early,
  // as the callback runs after the client read its clock).
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 250ms);
    EXPECT_GT(calls[i].first, calls[i - 1].first);
    EXPECT_FALSE(calls[i].second);
  }

  calls.clear();
  ASSERT_TRUE(get("/script/bytes/200000", big_cap, 60s, record));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, std::optional<std::uint64_t>(200000)));
}

// The 500 ms deadline passes while paced chunks still arrive, far below the 100 MiB cap.
TEST_F(HttpClientTest, ADeadlinePassedWhileReadingEndsTheDownload) {
  EXPECT_EQ(failure(get("/script/paced/100/100", 100 << 20, 500ms)),
            "Загрузка ресурса VPS заняла слишком много времени");
}

// The fail must come near the 8 s receive time-out; 7.5 s leaves room for timer slack.
TEST_F(HttpClientTest, ASilentServerTimesOutAfterEightSeconds) {
  const auto start = Clock::now();
  EXPECT_EQ(failure(get("/script/silent")), "VPS не ответил вовремя. Проверьте подключение.");
  EXPECT_GE(Clock::now() - start, 7500ms);
}

// Servers that keep bytes coming without ever finishing their answer's head. Each case has its
// own server and thread, so the whole table takes as long as its slowest row.
TEST_F(HttpClientTest, AnswersWhoseHeadNeverEndsAreCutOff) {
  using Call = std::function<Result<std::string>(const std::string& url)>;
  // A 1 s total deadline, so the dripped head runs into the deadline before any receive time-out.
  const Call download_within_1s = [](const std::string& url) {
    return download_shared(*parse_http_url(url), big_cap, 1s);
  };
  const Call download = [](const std::string& url) { return download_shared(*parse_http_url(url), big_cap, 60s); };
  const Call post = [](const std::string& url) { return post_json(url, "{}"); };
  const Call stats = [](const std::string& url) { return stats_request(url, std::nullopt, std::nullopt); };
  const std::string too_slow = "Загрузка ресурса VPS заняла слишком много времени";
  const std::string timeout = "VPS не ответил вовремя. Проверьте подключение.";
  const std::string line = "X-Drip: y\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    std::string name;
    testing::DripScript script;
    bool tls;
    Call call;
    std::string text;
    std::chrono::milliseconds within;
  };
  const std::vector<Case> cases = {
      // The deadline counts from the request's start, not from the body's.
      {"header lines, 1 s deadline", {"HTTP/1.1 200 OK\r\n", line}, false, download_within_1s, too_slow, 2500ms},
      {"100 Continue, 1 s deadline", {interim, interim}, false, download_within_1s, too_slow, 2500ms},
      // The head has a time of its own: the receive time-out of each operation.
      {"header lines, download", {"HTTP/1.1 200 OK\r\n", line}, false, download, timeout, 9500ms},
      {"100 Continue, download", {interim, interim}, false, download, timeout, 9500ms},
      {"header lines, post_json", {"HTTP/1.1 200 OK\r\n", line}, true, post, timeout, 6500ms},
      {"100 Continue, stats", {interim, interim}, true, stats, timeout, 4000ms},
      // And a size of its own.
      {"oversized head",
       {"HTTP/1.1 200 OK\r\n", "X-Big: " + std::string(4000, 'a') + "\r\n", 1ms},
       false,
       download,
       "Не удалось загрузить ресурс VPS: заголовки ответа слишком велики",
       2500ms},
  };
  std::vector<std::thread> runs;
  std::vector<std::string> outcomes(cases.size());
  std::vector<Clock::duration> took(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    runs.emplace_back([&, i] {
      const auto& c = cases[i];
      // post_json and stats_request refuse plain http, as later tests show, so their rows use TLS
      // with the fixture CA's server certificate.
      testing::DripServer server(c.script, c.tls ? std::optional(net.ca().server) : std::nullopt);
      const auto start = Clock::now();
      // Each thread writes only its own slot of outcomes and took, so no lock is needed.
      outcomes[i] = failure(c.call(server.url("/x")));
      took[i] = Clock::now() - start;
    });
  for (auto& run : runs) run.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcomes[i], cases[i].text) << cases[i].name;
    // The bounds show each operation's head limit: under 9.5 s for download, 6.5 s for post_json
    // and 4 s for stats. The oversized head fails well before any time-out.
    EXPECT_LT(took[i], cases[i].within) << cases[i].name;
  }
}

// The certificate text comes back without the QA CA file, and without the QA data dir, since the
// override then does not count. It also comes back when the certificate names another host.
TEST_F(HttpClientTest, CertificatesAreVerified) {
  const std::string certificate_text = "Не удалось проверить сертификат HTTPS сервера";
  testing::write_file(net.files() / "a.json", "{}");
  {
    testing::ScopedEnv untrusted("VELMORA_QA_CA_FILE", std::nullopt);
    EXPECT_EQ(failure(get("/a.json")), certificate_text);
  }
  {
    // The override counts in QA runs only.
    testing::ScopedEnv not_qa("VELMORA_QA_DATA_DIR", std::nullopt);
    EXPECT_EQ(failure(get("/a.json")), certificate_text);
  }
  testing::TempDir other;
  // Signed by the trusted test CA but for other.test, so only the host-name check can refuse it.
  testing::AssetServer wrong_host(net.ca().issue("other", "DNS:other.test"), other.path());
  auto url = parse_http_url(wrong_host.origin() + "/a.json");
  EXPECT_EQ(failure(download_shared(*url, big_cap, 60s)), certificate_text);
}

TEST_F(HttpClientTest, TransportFailuresAnswerTheirTexts) {
  // A port that nothing listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // Binding to port 0 lets the kernel pick a free port, which is read back and released so a
  // connect there is refused.
  const int closed_port = ntohs(address.sin_port);
  ::close(probe);
  auto refused = parse_http_url("https://127.0.0.1:" + std::to_string(closed_port) + "/x");
  EXPECT_EQ(failure(download_shared(*refused, big_cap, 60s)), "VPS недоступен, а этот ресурс ещё не сохранён на диске");
  auto unknown = parse_http_url("https://host.invalid/x");
  // .invalid is reserved never to resolve, so this gives the host-lookup text.
  EXPECT_EQ(failure(download_shared(*unknown, big_cap, 60s)), "Не удалось найти VPS по указанному адресу");
}

// Records the first line of every connection and refuses it.
class LoggingProxy {
 public:
  // Listens on a kernel-chosen loopback port and handles one connection at a time on its own
  // thread.
  LoggingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        // The destructor sets stopping_ and then shuts the socket down, which wakes a blocked
        // accept; the loop then ends, closing any client it still got.
        if (client < 0 || stopping_) {
          if (client >= 0) ::close(client);
          return;
        }
        std::string head;
        char buffer[1024];
        // Reads until the blank line that ends the head, or until the peer closes or fails.
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          head.append(buffer, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard guard(lock_);
          // lines_ is also read from the test thread through lines(), hence the lock.
          lines_.push_back(head.substr(0, head.find("\r\n")));
        }
        // The 403 ends the CONNECT, so the remote download fails without a tunnel.
        const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        (void)::write(client, refusal.data(), refusal.size());
        ::close(client);
      }
    });
  }
  ~LoggingProxy() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// With https_proxy set, a remote host goes through the proxy as a CONNECT to port 443. A loopback
// host skips it and reaches the fixture once, so the proxy logs one line.
TEST_F(HttpClientTest, OtherHostsGoThroughTheEnvironmentsProxyAndLoopbackGoesDirect) {
  LoggingProxy proxy;
  testing::ScopedEnv https_proxy("https_proxy", proxy.address());
  testing::write_file(net.files() / "a.json", "{}");
  auto remote = parse_http_url("https://assets.example.test/velmora/a.json");
  EXPECT_FALSE(download_shared(*remote, big_cap, 60s));
  EXPECT_TRUE(get("/a.json"));
  ASSERT_EQ(proxy.lines().size(), 1u);
  EXPECT_TRUE(proxy.lines()[0].starts_with("CONNECT assets.example.test:443 ")) << proxy.lines()[0];
  EXPECT_EQ(net.server().requests_for("/a.json"), 1u);
}

// A body over 1024 bytes or a plain http URL gets the same text before any request is sent, and
// 1024 bytes is accepted. 404, 410 and other statuses each have their text.
TEST_F(HttpClientTest, PostJsonRefusesBeforeTheNetworkAndNamesItsStatuses) {
  const std::string invalid = "Invalid scene request.";
  EXPECT_EQ(failure(post_json(net.url("/script/status/200"), std::string(1025, ' '))), invalid);
  EXPECT_EQ(failure(post_json("http://127.0.0.1:" + std::to_string(net.server().port()) + "/script/status/200", "{}")),
            invalid);
  EXPECT_TRUE(net.server().requests().empty());
  auto ok = post_json(net.url("/script/status/200"), std::string(1024, ' '));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "{\"ok\":true}");
  EXPECT_EQ(failure(post_json(net.url("/script/status/404"), "{}")),
            "Scene transfer is not available on the server yet.");
  EXPECT_EQ(failure(post_json(net.url("/script/status/410"), "{}")),
            "This link expired or was already opened. Send the scene again from your browser.");
  EXPECT_EQ(failure(post_json(net.url("/script/status/500"), "{}")),
            "Could not receive the scene (HTTP 500). Send it again from your browser.");
}

// Statistics need https. A request with a body must answer 204 and one without must answer 200;
// any other status is named in the text, and 403 has its own. A token goes out as a Bearer header,
// and Content-Type only with a body.
TEST_F(HttpClientTest, StatisticsRequestsAcceptOneStatusPerVerb) {
  EXPECT_EQ(failure(stats_request("http://127.0.0.1/x", std::nullopt, std::nullopt)), "Статистика доступна по HTTPS");
  auto posted = stats_request(net.url("/script/status/204"), std::string("{}"), std::nullopt);
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, "");
  EXPECT_EQ(failure(stats_request(net.url("/script/status/200"), std::string("{}"), std::nullopt)),
            "Сервер статистики вернул HTTP 200");
  EXPECT_EQ(failure(stats_request(net.url("/script/status/204"), std::nullopt, std::nullopt)),
            "Сервер статистики вернул HTTP 204");
  EXPECT_EQ(failure(stats_request(net.url("/script/status/403"), std::nullopt, std::nullopt)),
            "Нет доступа к статистике автора");
  auto got = stats_request(net.url("/script/status/200"), std::nullopt, std::string("tok-1"));
  ASSERT_TRUE(got) << got.error();
  const auto requests = net.server().requests();
  const auto& last = requests.back();
  EXPECT_EQ(last.headers.find("Authorization")->second, "Bearer tok-1");
  EXPECT_EQ(last.headers.count("Content-Type"), 0u);
  // The first logged request is the POST, as the http call before it never went out.
  EXPECT_EQ(requests.front().headers.find("Content-Type")->second, "application/json");
}

// url_text lower-cases scheme and host and drops the default port, query and fragment. It writes
// an empty path as / and keeps IPv6 brackets. A bad port, no host, or an embedded NUL (kept by the
// length-23 constructor) gives a failure text.
TEST(HttpUrlTest, AddressesReadAsRequestsAndKeysUseThem) {
  struct Case {
    std::string text;
    std::string url;  // or the failure text
  };
  const std::vector<Case> cases = {
      {"HTTPS://Example.COM:443/a?b=1#c", "https://example.com/a"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"https://[::1]:8443/", "https://[::1]:8443/"},
      {"https://localhost", "https://localhost/"},
      {"https://host:99999/", "Некорректный порт VPS"},
      {"file:///x", "Адрес VPS не содержит имя сервера"},
      {std::string("https://127.0.0.1/ok\0/x", 23), "Адрес VPS не содержит имя сервера"},
  };
  for (const auto& c : cases) {
    auto url = parse_http_url(c.text);
    EXPECT_EQ(url ? url_text(*url) : url.error(), c.url) << c.text;
  }
  // Loopback covers localhost, any 127.x.y.z and [::1]; look-alikes such as localhost.example and
  // [::2] do not count.
  for (const char* host : {"localhost", "127.0.0.1", "127.9.8.7", "[::1]"}) EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host : {"128.0.0.1", "localhost.example", "[::2]", "example.com"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

}  // namespace
}  // namespace velmora::net
