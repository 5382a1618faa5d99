// The studio profile's protected device credential, its identity requests and the connect page.
#include "online/profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "online/online_fixture.h"
#include "online/stats.h"
#include "platform/protect.h"

namespace velmora {

using online::is_lower_hex_64;
using online::open_profile_storage;
using online::profile_device_file_name;
using online::profile_request;
using online::run_session_id;

namespace {

namespace fs = std::filesystem;
using testing::OnlineFixture;

// True when any file below `folder` holds `text`.
bool found_in_files(const fs::path& folder, const std::string& text) {
  // Walks every regular file under the folder and reads each one whole, so a match anywhere in any
  // file counts; the tests use it to show the plain credential is never written to disk.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && testing::read_file(entry.path()).find(text) != std::string::npos) return true;
  return false;
}

// 32 'a' characters followed by 32 '7' characters make a 64-character lower-case hex value, the
// only accepted credential and token shape; the bad cases below are built by trimming, extending
// or changing the case of this string.
const std::string hex64 = std::string(32, 'a') + std::string(32, '7');

// The first open creates the credential and the second returns the same value, so the value is
// kept on disk rather than made again on each open.
TEST(ProfileStorageTest, TheCredentialIsMadeOnceKeptProtectedAndReused) {
  OnlineFixture net;
  auto first = open_profile_storage(net.data_dir());
  ASSERT_TRUE(first) << first.error();
  const std::string credential = first->copy();
  EXPECT_TRUE(is_lower_hex_64(credential));
  auto second = open_profile_storage(net.data_dir());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->view(), credential);
  // A count of one means creation leaves no staging file behind in the data folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(net.data_dir()), fs::directory_iterator()), 1)
      << "only the credential file, no staging file";
  EXPECT_FALSE(found_in_files(net.data_dir(), credential));
  EXPECT_FALSE(found_in_files(net.key_folder(), credential));
  // Masking with perms::all drops the type bits; owner_all is 0700, so group and others get no
  // access to the key folder.
  EXPECT_EQ(fs::status(net.key_folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ProfileStorageTest, AFileThatFailsAnyCheckIsReportedAndLeftInPlace) {
  OnlineFixture net;
  const fs::path file = net.data_dir() / profile_device_file_name;
  // value_or("") turns a failed protection into empty bytes, which would land on the same text as
  // the "empty" case.
  auto protect = [&](const std::string& plain, std::string_view purpose, const fs::path& folder) {
    return platform::protect_data(plain, purpose, folder).value_or("");
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* failure;
  };
  // Two failure texts are expected. Bytes that cannot be unprotected (empty, the wrong key folder,
  // the wrong purpose) give "Could not unlock this Linux profile". Bytes that unprotect to a value
  // that is not 64 lower-case hex give "Invalid profile credential". A 4,097-byte file also gives
  // the invalid text, so its size is judged on its own, apart from unlocking.
  const Case cases[] = {
      {"4,097 bytes", std::string(4097, 'x'), "Invalid profile credential"},
      {"empty", "", "Could not unlock this Linux profile"},
      {"another user's key", protect(hex64, platform::protect_purpose_profile, net.root() / "elsewhere"),
       "Could not unlock this Linux profile"},
      {"another purpose", protect(hex64, platform::protect_purpose_stats, net.key_folder()),
       "Could not unlock this Linux profile"},
      {"upper-case digits", protect(std::string(64, 'A'), platform::protect_purpose_profile, net.key_folder()),
       "Invalid profile credential"},
      {"63 characters", protect(hex64.substr(1), platform::protect_purpose_profile, net.key_folder()),
       "Invalid profile credential"},
  };
  // Every case overwrites the same credential file, so each open sees only that case's bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(file, c.bytes);
    auto credential = open_profile_storage(net.data_dir());
    ASSERT_FALSE(credential);
    EXPECT_EQ(credential.error(), c.failure);
    // The file still holds the same bytes afterwards, so a failed open neither repairs nor deletes
    // it.
    EXPECT_EQ(testing::read_file(file), c.bytes);
  }
}

// A symbolic link named like this process's staging file points at an outside file. Opening must
// remove the link and must not write through it.
TEST(ProfileStorageTest, AStaleStagingLinkIsRemovedNotFollowed) {
  OnlineFixture net;
  const fs::path victim = net.root() / "victim";
  testing::write_file(victim, "keep");
  // The name uses getpid() because the open below runs in this same process.
  fs::create_symlink(victim, net.data_dir() / ("profile-device-" + std::to_string(::getpid()) + ".tmp"));
  ASSERT_TRUE(open_profile_storage(net.data_dir()));
  EXPECT_EQ(testing::read_file(victim), "keep");
  // Only the credential file is left, which shows the link was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(net.data_dir()), fs::directory_iterator()), 1);
}

// Six forked children create the credential at the same moment. Each child writes either its value
// or "failed: " plus the error to its own file. Every file must then equal the stored credential,
// so a single failure or a second credential makes the test fail.
TEST(ProfileStorageTest, ProcessesCreatingTogetherEndWithOneCredential) {
  OnlineFixture net;
  constexpr int children = 6;
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child at once, so it does not go on forking in the loop and does not run the
    // destructors of the fixture it copied from the parent.
    if (pid == 0) {
      auto credential = open_profile_storage(net.data_dir());
      testing::write_file(net.root() / ("credential-" + std::to_string(i)),
                          credential ? credential->copy() : "failed: " + credential.error());
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  // Exit statuses are ignored; each child's outcome is judged only by the file it wrote.
  for (pid_t pid : pids) ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  auto stored = open_profile_storage(net.data_dir());
  ASSERT_TRUE(stored);
  for (int i = 0; i < children; ++i)
    EXPECT_EQ(testing::read_file(net.root() / ("credential-" + std::to_string(i))), stored->view());
}

// The server answers every action with keys in the order z then a. The parsed answer compares
// equal to {"a":2,"z":1} because JSON objects compare by content, not by key order.
TEST(ProfileRequestTest, BodiesKeepTheirKeyOrderPerActionAndRun) {
  OnlineFixture net;
  for (const char* action : {"session", "link", "disconnect"})
    net.server().answer("POST", std::string("/velmora/studio-api/identity/") + action, {200, "{\"z\":1,\"a\":2}"});
  for (const char* action : {"session", "link", "disconnect"}) {
    // With the flag false, a session body carries platform, sessionId and version. With the flag
    // true it carries only platform. Link and disconnect bodies carry the credential alone. In
    // every body the keys are written in alphabetical order.
    auto answer = profile_request(net.data_dir(), net.server().server(), action, false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, nlohmann::json::parse("{\"a\":2,\"z\":1}"));
  }
  ASSERT_TRUE(profile_request(net.data_dir(), net.server().server(), "session", true));
  // The credential is read after the requests, so the first request must have created it and all
  // four requests shared it.
  const std::string credential = open_profile_storage(net.data_dir())->copy();
  const std::string head = "{\"credential\":\"" + credential + "\"";
  const auto requests = net.server().requests();
  // The four requests arrive in call order: session, link and disconnect from the loop, then the
  // flagged session.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body,
            head + ",\"platform\":\"windows\",\"sessionId\":\"" + *run_session_id() + "\",\"version\":\"0.7.40\"}");
  EXPECT_EQ(requests[1].body, head + "}");
  EXPECT_EQ(requests[2].body, head + "}");
  EXPECT_EQ(requests[3].body, head + ",\"platform\":\"windows\"}");
  EXPECT_EQ(requests[0].get_header_value("Content-Type"), "application/json");
}

// Two separate program runs send identical bodies, which shows the second run reused the stored
// credential. Each run prints the server's JSON again with its keys sorted, followed by a newline.
TEST(ProfileCommandTest, SessionsThroughTheProgramSendOneCredentialAndAnswerTheServersJson) {
  OnlineFixture net;
  net.server().answer("POST", "/velmora/studio-api/identity/session", {200, "{\"state\":\"guest\",\"linked\":false}"});
  for (int i = 0; i < 2; ++i) {
    auto run = net.ipc({"profile_request", "{\"action\":\"session\"}"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"linked\":false,\"state\":\"guest\"}\n");
  }
  const auto requests = net.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, requests[1].body);
  // The prefix {"credential":" is 15 characters long, so characters 15 to 78 are the credential
  // itself.
  const std::string credential = requests[0].body.substr(15, 64);
  EXPECT_TRUE(is_lower_hex_64(credential));
  EXPECT_EQ(requests[0].body, "{\"credential\":\"" + credential + "\",\"platform\":\"windows\"}");
  EXPECT_FALSE(found_in_files(net.data_dir(), credential));
  EXPECT_FALSE(found_in_files(net.key_folder(), credential));
  EXPECT_EQ(fs::status(net.key_folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The key file must be mode 0600, readable and writable by its owner only.
  EXPECT_EQ(fs::status(net.key_folder() / "user.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Action names are matched exactly, so "Session" is refused like "logout" and nothing is sent.
// Link has no answer registered here and reports the listed text. Disconnect gets a body that is
// not JSON.
TEST(ProfileCommandTest, RefusalsAndServerAnswersGiveTheirTexts) {
  OnlineFixture net;
  net.server().answer("POST", "/velmora/studio-api/identity/disconnect", {200, "not json"});
  struct Case {
    const char* args;
    const char* out;
  };
  const Case cases[] = {
      {"{\"action\":\"Session\"}", "Invalid profile operation"},
      {"{\"action\":\"logout\"}", "Invalid profile operation"},
      {"{\"action\":\"link\"}", "Scene transfer is not available on the server yet."},
      {"{\"action\":\"disconnect\"}", "Invalid profile response"},
  };
  for (const auto& c : cases) {
    auto run = net.ipc({"profile_request", c.args});
    EXPECT_EQ(run.exit_code, 1) << c.args;
    EXPECT_EQ(run.out, std::string(c.out) + "\n");
  }
  // Only link and disconnect reach the server, giving two requests.
  EXPECT_EQ(net.server().requests().size(), 2u) << "an unknown action sends nothing";
  // The requests that went out created just the credential file.
  EXPECT_EQ(std::distance(fs::directory_iterator(net.data_dir()), fs::directory_iterator()), 1);
}

// A desktop whose only handler of https links appends each link it is given to a file.
class FakeBrowser {
 public:
  // Always creates empty XDG data and config trees. When installed is true, it also adds a script,
  // a desktop entry that registers the script for x-scheme-handler/https, and a mimeapps.list that
  // makes it the default handler. When installed is false, no https handler exists.
  explicit FakeBrowser(const fs::path& root, bool installed) : root_(root) {
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    if (!installed) return;
    const fs::path script = root / "fake-browser.sh";
    // printf '%s\n' "$1" writes exactly the link plus a newline. The >> operator appends, so
    // repeated opens add lines.
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file().string() + "'\n");
    // owner_all makes the script executable for its owner.
    fs::permissions(script, fs::perms::owner_all);
    testing::write_file(root / "data/applications/fake-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + script.string() +
                            " %u\nMimeType=x-scheme-handler/https;\n");
    testing::write_file(root / "config/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
  }
  // XDG_DATA_DIRS and XDG_CONFIG_DIRS point at a folder that is never created, so only the handler
  // in this tree can be found. The session bus address and GIO's VFS choice are overridden as
  // well.
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", (root_ / "data").string()},   {"XDG_DATA_DIRS", (root_ / "none").string()},
            {"XDG_CONFIG_DIRS", (root_ / "none").string()}, {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},      {"GIO_USE_VFS", "local"}};
  }
  fs::path opened_file() const { return root_ / "opened.txt"; }
  // The links opened so far, after waiting up to five seconds for the first whole line.
  std::string opened() const {
    std::string lines;
    // Polls every 10 ms for at most 500 rounds, which is 5 seconds. It stops once the file is
    // non-empty and ends in a newline, because the script writes one whole line per link.
    for (int i = 0; i < 500 && (lines.empty() || lines.back() != '\n'); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = testing::read_file(opened_file());
    }
    return lines;
  }

 private:
  fs::path root_;
};

// A QA run never starts a browser, not even the desktop's default one: the connect page is kept
// in the QA folder's opened-links file, and only for a valid token.
TEST(ProfileBrowserTest, InQaModeTheConnectPageGoesToTheOpenedLinksFileForAValidTokenOnly) {
  OnlineFixture net;
  FakeBrowser browser(net.root() / "desktop", true);
  const fs::path links = net.data_dir() / "qa-opened-links.txt";
  // Six bad tokens: 63 characters, 65 characters, an upper-case first digit, a non-hex 'g', 63
  // characters plus a newline, and an empty string.
  for (const std::string& bad : {hex64.substr(1), hex64 + "a", "A" + hex64.substr(1), "g" + hex64.substr(1),
                                 hex64.substr(1) + "\n", std::string()}) {
    // ipc adds its variables with emplace, so keys already in the browser's environment, such as
    // XDG_CONFIG_HOME, keep the browser's values.
    auto run = net.ipc({"open_profile_browser", nlohmann::json{{"token", bad}}.dump()}, browser.env());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Invalid connection link\n");
  }
  // No refused token creates the links file.
  EXPECT_FALSE(fs::exists(links));
  for (int i = 0; i < 2; ++i) {
    auto run = net.ipc({"open_profile_browser", "{\"token\":\"" + hex64 + "\"}"}, browser.env());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A successful open prints JSON null.
    EXPECT_EQ(run.out, "null\n");
  }
  // Each valid call appends one line holding the server's address and #connect= with the token, so
  // two calls give the same line twice.
  const std::string link = "https://" + net.server().server() + "/studio/#connect=" + hex64 + "\n";
  EXPECT_EQ(testing::read_file(links), link + link);
  // The fake handler was never run in QA mode.
  EXPECT_FALSE(fs::exists(browser.opened_file()));
}

// Outside QA mode the page goes to the desktop's default https handler (here a fake one), and a
// desktop without one refuses.
TEST(ProfileBrowserTest, OutsideQaModeTheConnectPageOpensInTheDefaultBrowser) {
  OnlineFixture net;
  // Runs the program directly and leaves the QA data folder and the primary server variables out
  // of its environment, so the program runs outside QA mode.
  const auto open = [&](const FakeBrowser& desktop) {
    auto env = desktop.env();
    env["HOME"] = net.root().string();
    return testing::run_process({testing::ipc_program, "open_profile_browser", "{\"token\":\"" + hex64 + "\"}"}, env,
                                {"VELMORA_QA_DATA_DIR", "VELMORA_QA_PRIMARY_SERVER"});
  };
  FakeBrowser browser(net.root() / "desktop", true);
  auto run = open(browser);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // opened() waits for the handler, which writes its line on its own schedule; only the scheme and
  // the ending are checked, not the host.
  const std::string opened = browser.opened();
  EXPECT_TRUE(opened.starts_with("https://")) << opened;
  EXPECT_TRUE(opened.ends_with("/studio/#connect=" + hex64 + "\n")) << opened;

  // This desktop has no https handler, so the open must be refused.
  FakeBrowser none(net.root() / "bare", false);
  auto refused = open(none);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Could not open your browser\n");
}

}  // namespace
}  // namespace velmora
