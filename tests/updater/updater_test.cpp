#include "updater/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "updater/minisign.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

// An Ed25519 key pair made for the test, writing minisign's key and signature texts.
class TestSigner {
public:
  explicit TestSigner(std::string key_id) : key_id_(std::move(key_id)) {
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &raw);
    EVP_PKEY_CTX_free(context);
    key_.reset(raw);
  }

  std::string public_key_text() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return "untrusted comment: minisign public key " + key_id_ + "\n" + encode_base64("Ed" + key_id_ + raw) + "\n";
  }

  std::string sign_raw(std::string_view message) const {
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return signature;
  }

  std::string signature_file(std::string_view bytes, bool prehashed = false,
                             std::string trusted = "timestamp:1765584000\tfile:velmora") const {
    std::string message(bytes);
    if (prehashed) {
      message.assign(64, '\0');
      unsigned int length = 0;
      EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(message.data()), &length, EVP_blake2b512(), nullptr);
    }
    const std::string signature = sign_raw(message);
    return "untrusted comment: signature from the test key\n" + encode_base64((prehashed ? "ED" : "Ed") + key_id_ + signature) +
           "\ntrusted comment: " + trusted + "\n" + encode_base64(sign_raw(signature + trusted)) + "\n";
  }

private:
  std::string key_id_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A loopback release server: the description, the package, and a package that never finishes.
class ReleaseServer {
public:
  ReleaseServer() {
    server_.Get("/velmora/downloads/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard guard(lock_);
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
      response.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) sink.write("MZ", 2);
        std::unique_lock guard(lock_);
        released_.wait_for(guard, std::chrono::seconds(20), [this] { return stopping_; });
        return false;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void serve(std::string new_description, std::string new_package) {
    std::lock_guard guard(lock_);
    description = std::move(new_description);
    package = std::move(new_package);
  }

private:
  httplib::Server server_;
  std::mutex lock_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::string description, package;
  int port_ = 0;
  std::thread thread_;
};

std::string release_json(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-13T00:00:00Z","platforms":{"linux-x86_64":{"url":")" +
         url + R"(","signature":")" + signature + R"("}}})";
}

class UpdaterTest : public testing::Test {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("velmora-updater-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    target = folder / "Velmora-0.7.40";
    std::ofstream(target, std::ios::binary) << old_program;
    ::chmod(target.c_str(), 0751);
    settings.endpoint = server.url("/velmora/downloads/latest.json");
    settings.public_key = encode_base64(signer.public_key_text());
    settings.limits.stall_timeout = std::chrono::seconds(1);
    settings.limits.connect_timeout = std::chrono::seconds(2);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The target keeps its bytes and mode and no staging file is left beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(target), old_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }

  const std::string old_program = "old program";
  const std::string new_program = std::string(300000, 'n') + "new program";
  TestSigner signer{"K3y1d\x01\x02\x03"};
  ReleaseServer server;
  UpdaterSettings settings;
  fs::path folder, target;
};

TEST_F(UpdaterTest, SignedPackageReplacesTheProgramKeepingItsMode) {
  const std::string signatures[] = {encode_base64(signer.signature_file(new_program)),
                                    encode_base64(signer.signature_file(new_program, true))};
  for (const auto& signature : signatures) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old_program;
    server.serve(release_json("0.7.41", server.url("/files/velmora"), signature), new_program);
    auto release = check_for_update(settings, "0.7.40");
    ASSERT_TRUE(release) << release.error();
    ASSERT_TRUE(*release);
    EXPECT_EQ((*release)->version, "0.7.41");
    EXPECT_EQ((*release)->notes, "Fixes");
    std::vector<DownloadProgress> events;
    auto installed = download_and_install(settings, **release, target, [&](const DownloadProgress& p) { events.push_back(p); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(target), new_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().received, new_program.size());
    EXPECT_EQ(events.back().total, new_program.size());
  }
}

TEST_F(UpdaterTest, UpToDateReleaseOffersNothing) {
  for (const char* version : {"0.7.40", "0.7.39", "v0.7.4", "0.6.99"}) {
    server.serve(release_json(version, server.url("/files/velmora"), "x"), new_program);
    auto release = check_for_update(settings, "0.7.40");
    ASSERT_TRUE(release) << version << ": " << release.error();
    EXPECT_FALSE(*release) << version;
  }
}

TEST_F(UpdaterTest, AnythingUnsignedTamperedOrUnreachableFailsAndLeavesTheProgram) {
  TestSigner stranger{"K3y1d\x01\x02\x03"};  // same key id, different key
  TestSigner other_id{"otherkey"};
  const std::string good = encode_base64(signer.signature_file(new_program));
  std::string bad_comment = signer.signature_file(new_program);
  bad_comment.replace(bad_comment.find("file:velmora"), 12, "file:evil!!!");
  struct Case {
    const char* name;
    std::string package;
    std::string url_path;
    std::string signature;
    std::string public_key;
    const char* error;
  };
  const std::string key = settings.public_key;
  const Case cases[] = {
      {"tampered package", new_program + "!", "/files/velmora", good, key, "does not match the downloaded file"},
      {"signed by another key", new_program, "/files/velmora", encode_base64(stranger.signature_file(new_program)), key, "does not match the downloaded file"},
      {"signed under another key id", new_program, "/files/velmora", encode_base64(other_id.signature_file(new_program)), key, "signed with a different key"},
      {"trusted comment changed", new_program, "/files/velmora", encode_base64(bad_comment), key, "trusted comment does not match"},
      {"signature of other bytes", new_program, "/files/velmora", encode_base64(signer.signature_file(old_program)), key, "does not match the downloaded file"},
      {"signature not minisign", new_program, "/files/velmora", encode_base64("hello"), key, "not a minisign signature"},
      {"no key configured", new_program, "/files/velmora", good, "", "No update key is configured"},
      {"key not minisign", new_program, "/files/velmora", good, "RWQ=", "not a minisign Ed25519 public key"},
      {"redirect", new_program, "/files/moved", good, key, "status 302"},
      {"missing package", new_program, "/files/none", good, key, "status 404"},
      {"hung server", new_program, "/files/hung", good, key, "could not be reached"},
  };
  for (const auto& c : cases) {
    server.serve("{}", c.package);
    UpdaterSettings use = settings;
    use.public_key = c.public_key;
    const Release release{"0.7.41", "", server.url(c.url_path), c.signature};
    const auto started = std::chrono::steady_clock::now();
    auto installed = download_and_install(use, release, target);
    EXPECT_FALSE(installed) << c.name;
    if (!installed) {
      EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, BrokenReleaseDescriptionsFailTheCheck) {
  const std::string cases[] = {
      "<html>not json</html>",
      "",
      "[]",
      R"({"platforms":{"linux-x86_64":{"url":"https://x/y","signature":"s"}}})",
      R"({"version":"0.8.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})",
      R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"https://x/y"}}})",
      R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"https://x/y","signature":""}}})",
      R"({"version":"eight","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"s"}}})",
  };
  for (const auto& description : cases) {
    server.serve(description, new_program);
    EXPECT_FALSE(check_for_update(settings, "0.7.40")) << description;
  }
  settings.endpoint = server.url("/velmora/downloads/missing.json");
  EXPECT_FALSE(check_for_update(settings, "0.7.40"));
}

TEST(UpdaterRules, OnlyHttpsLeavesTheMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://velmora.app/velmora/downloads/latest.json", true}, {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},          {"http://[::1]:99/x", true},
      {"http://velmora.app/x", false},       {"http://127.0.0.1.evil.example/x", false},
      {"file:///etc/passwd", false},         {"ftp://velmora.app/x", false},
      {"https://", false},                   {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(allowed_url(url), allowed) << url;
}

TEST(UpdaterRules, VersionsCompareNumerically) {
  EXPECT_EQ(is_newer_version("0.7.41", "0.7.40"), true);
  EXPECT_EQ(is_newer_version("0.10.0", "0.9.9"), true);
  EXPECT_EQ(is_newer_version("v1.0", "0.7.40"), true);
  EXPECT_EQ(is_newer_version("0.7.40", "0.7.40"), false);
  EXPECT_EQ(is_newer_version("0.7.40.0", "0.7.40"), false);
  EXPECT_FALSE(is_newer_version("0.7.x", "0.7.40"));
  EXPECT_FALSE(is_newer_version("", "0.7.40"));
}

TEST(UpdaterRules, PublicKeyTextsInEveryMinisignForm) {
  TestSigner signer{"abcdefgh"};
  const std::string file = signer.public_key_text();
  const std::string line = file.substr(file.find('\n') + 1);
  for (const std::string& text : {file, line, encode_base64(file)}) {
    auto key = parse_public_key(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), "abcdefgh");
  }
  for (const std::string& text : {std::string("untrusted comment: x\nRWQ=\n"), std::string("not base64!"),
                                  encode_base64("Xd" + std::string(40, 'k'))})
    EXPECT_FALSE(parse_public_key(text)) << text;
}

TEST(UpdaterRules, QaOriginOnlyInQaRuns) {
  auto environment = [](bool qa) {
    return [qa](const char* name) -> std::optional<std::string> {
      if (qa && std::string_view(name) == "VELMORA_QA_DATA_DIR") return "/tmp/velmora-qa-updater";
      if (std::string_view(name) == "VELMORA_QA_UPDATE_ORIGIN") return "http://127.0.0.1:4444/";
      return std::nullopt;
    };
  };
  EXPECT_EQ(configured_updater_settings(environment(true)).endpoint, "http://127.0.0.1:4444/velmora/downloads/latest.json");
  const std::string production = configured_updater_settings(environment(false)).endpoint;
  EXPECT_TRUE(production.ends_with("/velmora/downloads/latest.json"));
  EXPECT_EQ(production.find("127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace velmora::updater
