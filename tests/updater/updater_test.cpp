/*
 * Exercises the updater library directly, without the command layer: it checks a loopback server
 * for a newer release, and downloads and installs a signed package over a temporary target. It
 * also shows that bad signatures, keys, statuses and descriptions are refused. A separate server
 * that sends bytes slowly checks that fetch cuts off answers that never finish. The remaining
 * cases test plain rules: which URLs may be fetched, how versions compare, which public key texts
 * parse, and how settings and the install target come from environment variables.
 */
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

#include "support/drip_server.h"
#include "support/release_server.h"
#include "support/test_signer.h"
#include "updater/minisign.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using net::allowed_url;
using net::fetch;
using net::FetchLimits;
using net::FetchProgress;

// Binary read, so byte-exact comparisons hold.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Each fixture test runs in its own folder holding only the target. The target is set to mode
  // 0751 so the tests can show that replacement keeps the mode.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("velmora-updater-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    target = folder / "Velmora-0.7.40";
    std::ofstream(target, std::ios::binary) << old_program;
    ::chmod(target.c_str(), 0751);
    settings.endpoint = server.url("/velmora/downloads/latest.json");
    settings.public_key = encode_base64(signer.public_key_text());
    // The one-second stall limit and two-second connect limit let the hung-server case fail
    // quickly, well inside the ten-second bound the failure table checks.
    settings.limits.stall_timeout = std::chrono::seconds(1);
    settings.limits.connect_timeout = std::chrono::seconds(2);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The target keeps its bytes and mode and no staging file is left beside it.
  void expect_untouched() {
    EXPECT_EQ(read_file(target), old_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, which must still read 0751.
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

// Both signature files the signer can produce for the package, the second with its extra flag set,
// must install. The target is reset to the old bytes each round, and reopening an existing file
// keeps its mode.
TEST_F(UpdaterTest, SignedPackageReplacesTheProgramKeepingItsMode) {
  const std::string signatures[] = {encode_base64(signer.signature_file(new_program)),
                                    encode_base64(signer.signature_file(new_program, true))};
  for (const auto& signature : signatures) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old_program;
    server.serve(release_json("0.7.41", server.url("/files/velmora"), signature), new_program);
    // The outer result carries errors, and the inner one is empty when nothing newer is offered,
    // so both must hold before the release is read.
    auto release = check_for_update(settings, "0.7.40");
    ASSERT_TRUE(release) << release.error();
    ASSERT_TRUE(*release);
    EXPECT_EQ((*release)->version, "0.7.41");
    EXPECT_EQ((*release)->notes, "Fixes");
    // With no headers given, the description request still carries the updater's own User-Agent.
    EXPECT_EQ(server.description_header("User-Agent"), "Velmora-updater");
    std::vector<FetchProgress> events;
    auto installed =
        download_and_install(settings, **release, target, [&](const FetchProgress& p) { events.push_back(p); });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(target), new_program);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ASSERT_FALSE(events.empty());
    // The last progress event reports the whole package, 300,011 bytes, both as received and as
    // total.
    EXPECT_EQ(events.back().received, new_program.size());
    EXPECT_EQ(events.back().total, new_program.size());
  }
}

// Equal and older releases succeed with an empty result. v0.7.4 counts as older because its last
// part, 4, is compared as a number with 40.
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
  // The trusted comment is altered in place by a same-length replacement of 12 characters, so only
  // that text differs from a valid signature file.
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
  // The configured key is saved before the loop because each case copies the settings and sets a
  // key of its own.
  const std::string key = settings.public_key;
  const Case cases[] = {
      {"tampered package", new_program + "!", "/files/velmora", good, key, "does not match the downloaded file"},
      {"signed by another key", new_program, "/files/velmora", encode_base64(stranger.signature_file(new_program)), key,
       "does not match the downloaded file"},
      {"signed under another key id", new_program, "/files/velmora",
       encode_base64(other_id.signature_file(new_program)), key, "signed with a different key"},
      {"trusted comment changed", new_program, "/files/velmora", encode_base64(bad_comment), key,
       "trusted comment does not match"},
      {"signature of other bytes", new_program, "/files/velmora", encode_base64(signer.signature_file(old_program)),
       key, "does not match the downloaded file"},
      {"signature not minisign", new_program, "/files/velmora", encode_base64("hello"), key,
       "not a minisign signature"},
      {"no key configured", new_program, "/files/velmora", good, "", "No update key is configured"},
      {"key not minisign", new_program, "/files/velmora", good, "RWQ=", "not a minisign Ed25519 public key"},
      {"redirect", new_program, "/files/moved", good, key, "status 302"},
      {"missing package", new_program, "/files/none", good, key, "status 404"},
      {"hung server", new_program, "/files/hung", good, key, "could not be reached"},
  };
  for (const auto& c : cases) {
    // The description is unused, since the release goes straight to download_and_install; only the
    // package bytes matter.
    server.serve("{}", c.package);
    UpdaterSettings use = settings;
    use.public_key = c.public_key;
    const Release release{"0.7.41", "", server.url(c.url_path), c.signature, ""};
    const auto started = std::chrono::steady_clock::now();
    auto installed = download_and_install(use, release, target);
    EXPECT_FALSE(installed) << c.name;
    if (!installed) {
      EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
    }
    // Every case, including the server that hangs, must end within ten seconds, which the
    // one-second stall limit allows.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    // Every failure, at whatever stage, leaves the target's bytes, mode and folder as they were.
    expect_untouched();
  }
}

// Each broken description must make the check fail, not report that nothing is newer. The cases
// are: not JSON, empty, an array, no version, no linux-x86_64 entry, no signature, an empty
// signature, and a non-numeric version.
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
  // A description path the server does not serve also fails the check.
  settings.endpoint = server.url("/velmora/downloads/missing.json");
  EXPECT_FALSE(check_for_update(settings, "0.7.40"));
}

// A server that keeps bytes moving (faster than the stall rule) yet never finishes is cut off by
// the head's time and size and by the request's deadline.
TEST(UpdaterFetch, AnswersThatNeverFinishAreCutOff) {
  using namespace std::chrono_literals;
  // The five-second stall limit is longer than the whole test bound, so only the one-second head
  // time and the two-second deadline can end these answers.
  FetchLimits limits;
  limits.stall_timeout = 5s;
  limits.head_timeout = 1s;
  limits.deadline = 2s;
  // An interim 100 Continue answer is not the final head, so an endless stream of them must still
  // run into the head time.
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    testing::DripScript script;
    std::string text;
  };
  // The cases are: header lines that keep arriving, endless interim answers, an oversized header
  // line sent quickly, and a body of 100,000 declared bytes that arrives too slowly and meets the
  // deadline.
  const std::vector<Case> cases = {
      {{"HTTP/1.1 200 OK\r\n", "X-Drip: y\r\n"}, "The update server did not answer in time."},
      {{interim, interim}, "The update server did not answer in time."},
      {{"HTTP/1.1 200 OK\r\n", "X-Big: " + std::string(4000, 'a') + "\r\n", 1ms},
       "The update server sent an answer with too many headers."},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x"},
       "The update server took too long to send the download."},
  };
  for (const auto& c : cases) {
    testing::DripServer server(c.script);
    const auto start = std::chrono::steady_clock::now();
    auto body = fetch(server.url("/latest.json"), limits);
    // A success is shown as <ok>, so it fails the comparison with the expected error text.
    EXPECT_EQ(body ? "<ok>" : body.error(), c.text) << c.script.opening;
    // A bound of 3.5 seconds leaves margin over the two-second deadline while staying under the
    // stall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms) << c.script.opening;
  }
}

TEST(UpdaterRules, OnlyHttpsLeavesTheMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://velmora.app/velmora/downloads/latest.json", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://localhost/x", true},
      {"http://[::1]:99/x", true},
      {"http://velmora.app/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"file:///etc/passwd", false},
      {"ftp://velmora.app/x", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(allowed_url(url), allowed) << url;
}

// Parts compare as numbers, so 10 beats 9, and a leading v is accepted. A trailing .0 does not
// make a version newer, and a non-numeric part or an empty string never counts as newer.
TEST(UpdaterRules, VersionsCompareNumerically) {
  EXPECT_EQ(is_newer_version("0.7.41", "0.7.40"), true);
  EXPECT_EQ(is_newer_version("0.10.0", "0.9.9"), true);
  EXPECT_EQ(is_newer_version("v1.0", "0.7.40"), true);
  EXPECT_EQ(is_newer_version("0.7.40", "0.7.40"), false);
  EXPECT_EQ(is_newer_version("0.7.40.0", "0.7.40"), false);
  EXPECT_FALSE(is_newer_version("0.7.x", "0.7.40"));
  EXPECT_FALSE(is_newer_version("", "0.7.40"));
}

// A key parses from the whole key file, from its second line alone, or from the whole file
// base64-encoded; each form yields key id abcdefgh.
TEST(UpdaterRules, PublicKeyTextsInEveryMinisignForm) {
  TestSigner signer{"abcdefgh"};
  const std::string file = signer.public_key_text();
  const std::string line = file.substr(file.find('\n') + 1);
  for (const std::string& text : {file, line, encode_base64(file)}) {
    auto key = parse_public_key(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), "abcdefgh");
  }
  // Refused: a key file with a bad key line, text that is not base64, and base64 text that decodes
  // but is not a key.
  for (const std::string& text : {std::string("untrusted comment: x\nRWQ=\n"), std::string("not base64!"),
                                  encode_base64("Xd" + std::string(40, 'k'))})
    EXPECT_FALSE(parse_public_key(text)) << text;
}

TEST(UpdaterRules, QaOriginKeyAndTargetOnlyInQaRuns) {
  // The fake environment always offers the QA origin, key and target, but offers the data
  // directory only when qa is true.
  auto environment = [](bool qa) {
    return [qa](const char* name) -> std::optional<std::string> {
      const std::string_view key(name);
      if (qa && key == "VELMORA_QA_DATA_DIR") return "/tmp/velmora-qa-updater";
      if (key == "VELMORA_QA_UPDATE_ORIGIN") return "http://127.0.0.1:4444/";
      if (key == "VELMORA_QA_UPDATE_PUBLIC_KEY") return "test key";
      if (key == "VELMORA_QA_UPDATE_TARGET") return "/tmp/velmora-qa-updater/program";
      return std::nullopt;
    };
  };
  const UpdaterSettings qa = configured_updater_settings(environment(true));
  // With the data directory set, the QA origin is used with the release description path appended.
  EXPECT_EQ(qa.endpoint, "http://127.0.0.1:4444/velmora/downloads/latest.json");
  EXPECT_EQ(qa.public_key, "test key");
  EXPECT_EQ(configured_install_target(environment(true)), fs::path("/tmp/velmora-qa-updater/program"));

  // Without the data directory, the QA origin, key and target are ignored in favor of the built-in
  // endpoint, the built-in key and the running program.
  const UpdaterSettings production = configured_updater_settings(environment(false));
  EXPECT_TRUE(production.endpoint.ends_with("/velmora/downloads/latest.json"));
  EXPECT_EQ(production.endpoint.find("127.0.0.1"), std::string::npos);
  EXPECT_NE(production.public_key, "test key");
  // Outside QA runs an update replaces the running program.
  EXPECT_EQ(configured_install_target(environment(false)), fs::read_symlink("/proc/self/exe"));

  auto relative = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VELMORA_QA_DATA_DIR") return "/tmp/velmora-qa-updater";
    if (std::string_view(name) == "VELMORA_QA_UPDATE_TARGET") return "program";
    return std::nullopt;
  };
  // Even in a QA run, a relative target is refused and gives an empty result.
  EXPECT_FALSE(configured_install_target(relative));
}

}  // namespace
}  // namespace velmora::updater
