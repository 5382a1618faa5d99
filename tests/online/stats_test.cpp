// The usage heartbeat and the owner statistics against a loopback statistics service.
#include "online/stats.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "online/online_fixture.h"
#include "platform/protect.h"

namespace velmora {

using online::installation_id_file_name;
using online::is_installation_id;
using online::owner_token_file_name;
using online::random_uuid;
using online::read_or_create_installation_id;
using online::run_session_id;
using online::send_heartbeat;

namespace {

namespace fs = std::filesystem;
using testing::OnlineFixture;

// A lowercase id whose third group begins with 4. The "version 1" case changes only that digit to
// 1.
const std::string known_id = "0f1e2d3c-4b5a-4978-8a9b-0c1d2e3f4a5b";

TEST(InstallationIdTest, TheFileIsReadInItsAcceptedFormOrCreatedOnce) {
  struct Case {
    const char* name;
    // Empty content means no file is written at all. An empty id with no failure text means a
    // freshly created id is expected.
    std::optional<std::string> content;  // nothing: no file
    std::optional<std::string> id;       // nothing: a fresh id
    const char* failure;
  };
  // In "only 64 bytes read", the 36-byte id plus 28 spaces fill exactly 64 bytes, so the tail
  // starts at byte 64. The id is still accepted, which shows the reader stops at 64 bytes and
  // trims the spaces. Upper case, a version digit of 1 or a leading byte in front of the id make
  // the file fail to read instead.
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, nullptr},
      {"bare", known_id, known_id, nullptr},
      {"line end", known_id + "\n", known_id, nullptr},
      {"spaces around", "  " + known_id + " \r\n", known_id, nullptr},
      {"only 64 bytes read", known_id + std::string(28, ' ') + "tail beyond the read", known_id, nullptr},
      {"upper case", "0F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4A5B", std::nullopt,
       "Не удалось прочитать идентификатор установки"},
      {"version 1", "0f1e2d3c-4b5a-1978-8a9b-0c1d2e3f4a5b", std::nullopt,
       "Не удалось прочитать идентификатор установки"},
      {"not UTF-8", "\xff" + known_id, std::nullopt, "Не удалось прочитать идентификатор установки"},
  };
  // Each case gets its own temporary folder, so no file from an earlier case is visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const fs::path data_dir = temp.path() / "data";
    const fs::path file = data_dir / installation_id_file_name;
    if (c.content) {
      fs::create_directories(data_dir);
      testing::write_file(file, *c.content);
    }
    auto id = read_or_create_installation_id(data_dir);
    if (c.failure) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), c.failure);
      // A file that fails to read is left untouched. It is never replaced by a fresh id.
      EXPECT_EQ(testing::read_file(file), *c.content) << "never rewritten";
      continue;
    }
    ASSERT_TRUE(id) << id.error();
    if (c.id) {
      EXPECT_EQ(*id, *c.id);
      // An accepted file keeps its original bytes, spaces and line ends included. Reading never
      // normalises it.
      EXPECT_EQ(testing::read_file(file), *c.content);
    } else {
      EXPECT_TRUE(is_installation_id(*id));
      EXPECT_EQ(testing::read_file(file), *id) << "36 bytes, no line end";
      // Exactly one entry is in the data folder, so creating the id leaves no other file next to
      // it.
      EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);
    }
    // The second call reads what the first one wrote and must return the same value.
    EXPECT_EQ(read_or_create_installation_id(data_dir), id);
  }
}

TEST(InstallationIdTest, ACollisionWithAFolderIsAnOpenFailure) {
  testing::TempDir temp;
  fs::create_directories(temp.path() / installation_id_file_name);
  // A folder in place of the id file makes the call fail with the open error, not the read error.
  EXPECT_EQ(read_or_create_installation_id(temp.path()).error(), "Не удалось открыть идентификатор установки");
}

// Six forked processes race to create the id in a data folder that does not exist yet. Each one
// writes its result, or "failed: " and the error text, to its own file in the temporary root.
// After all of them are reaped, every result must equal the single stored id.
TEST(InstallationIdTest, ProcessesStartingTogetherShareOneId) {
  testing::TempDir temp;
  const fs::path data_dir = temp.path() / "data";
  constexpr int children = 6;
  std::vector<pid_t> pids;
  for (int i = 0; i < children; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto id = read_or_create_installation_id(data_dir);
      // _exit keeps the forked copy from running the test framework's exit handlers.
      testing::write_file(temp.path() / ("id-" + std::to_string(i)), id ? *id : "failed: " + id.error());
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  const std::string stored = testing::read_file(data_dir / installation_id_file_name);
  EXPECT_TRUE(is_installation_id(stored));
  for (int i = 0; i < children; ++i) EXPECT_EQ(testing::read_file(temp.path() / ("id-" + std::to_string(i))), stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);
}

TEST(RandomUuidTest, IsAVersionFourIdAndTheSessionIdIsKeptForTheRun) {
  // Each of 64 random ids must pass the same check as installation ids.
  for (int i = 0; i < 64; ++i) {
    auto id = random_uuid();
    ASSERT_TRUE(id);
    EXPECT_TRUE(is_installation_id(*id)) << *id;
  }
  auto session = run_session_id();
  ASSERT_TRUE(session);
  EXPECT_TRUE(is_installation_id(*session));
  // A second call within the same process returns the same session id.
  EXPECT_EQ(run_session_id(), session);
}

TEST(HeartbeatTest, PostsTheExactBodyAndWantsNoContent) {
  OnlineFixture net;
  net.server().answer("POST", "/velmora/stats/heartbeat", {204, ""});
  ASSERT_TRUE(send_heartbeat(net.data_dir(), net.server().server()));
  // The first send creates the id file, and the second reuses it. So both requests carry the id
  // that is read back from the file below.
  ASSERT_TRUE(send_heartbeat(net.data_dir(), net.server().server()));
  const std::string id = testing::read_file(net.data_dir() / installation_id_file_name);
  const std::string expected =
      "{\"installationId\":\"" + id + "\",\"sessionId\":\"" + *run_session_id() + "\",\"version\":\"0.7.40\"}";
  const auto requests = net.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
    // Heartbeats carry no Authorization header, unlike the owner requests further down.
    EXPECT_FALSE(request.has_header("Authorization"));
  }

  net.server().answer("POST", "/velmora/stats/heartbeat", {200, "{}"});
  // Only 204 counts as success. A 200 with a body fails, and the error names the status.
  EXPECT_EQ(send_heartbeat(net.data_dir(), net.server().server()).error(), "Сервер статистики вернул HTTP 200");
}

TEST(HeartbeatCommandTest, AQaRunReadsWritesAndSendsNothing) {
  OnlineFixture net;
  net.server().answer("POST", "/velmora/stats/heartbeat", {204, ""});
  const fs::path xdg_data = net.root() / "xdg-data";
  // Runs once with the fixture's data folder and once with an empty QA value, which
  // resolve_data_dir refuses. Both runs must print null and exit 0.
  for (const std::string& qa_value : {net.data_dir().string(), std::string()}) {
    auto run =
        net.ipc({"velmora_stats_heartbeat"}, {{"VELMORA_QA_DATA_DIR", qa_value}, {"XDG_DATA_HOME", xdg_data.string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");
  }
  // Neither the QA folder nor the XDG fallback gets an id file or folder, and no request reaches
  // the server.
  EXPECT_FALSE(fs::exists(net.data_dir() / installation_id_file_name));
  EXPECT_FALSE(fs::exists(xdg_data));
  EXPECT_TRUE(net.server().requests().empty());
}

class OwnerStatsTest : public ::testing::Test {
 protected:
  void store_token_file(const std::string& bytes) {
    testing::write_file(net.data_dir() / owner_token_file_name, bytes);
  }
  // Protects with the fixture's key folder and the stats purpose by default. A failure marks the
  // test as failed and returns an empty string.
  std::string protect(const std::string& plain, std::string_view purpose = platform::protect_purpose_stats) {
    auto blob = platform::protect_data(plain, purpose, net.key_folder());
    EXPECT_TRUE(blob);
    return blob.value_or("");
  }
  OnlineFixture net;
  const std::string token = "vm_" + std::string("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde");
};

TEST_F(OwnerStatsTest, ATokenFailingAnyCheckMeansNoOwnerAccessAndNoRequest) {
  ASSERT_EQ(token.size(), 46u);
  net.server().answer("GET", "/velmora/stats/summary", {200, "{}"});
  struct Case {
    const char* name;
    std::optional<std::string> file;
  };
  // 45 and 47 characters surround the accepted 46. "vm_+" plus substr(4) stays 46 characters long
  // but puts '+' where 'A' was. "xx_" plus substr(3) keeps the length and changes only the prefix.
  // A blob protected for the profile purpose, or with bit 2 of byte 20 flipped, must fail to
  // unprotect.
  const Case cases[] = {
      {"no file", std::nullopt},
      {"empty", ""},
      {"4,097 bytes", std::string(4097, 'x')},
      {"45 protected bytes", protect(token.substr(0, 45))},
      {"47 protected bytes", protect(token + "a")},
      {"a plus after the prefix", protect("vm_+" + token.substr(4))},
      {"another prefix", protect("xx_" + token.substr(3))},
      {"another purpose", protect(token, platform::protect_purpose_profile)},
      {"a flipped byte",
       [&] {
         std::string blob = protect(token);
         blob[20] = static_cast<char>(blob[20] ^ 4);
         return blob;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file first, so a "no file" case really has none.
    fs::remove(net.data_dir() / owner_token_file_name);
    if (c.file) store_token_file(*c.file);
    auto enabled = net.ipc({"velmora_owner_enabled"});
    EXPECT_EQ(enabled.out, "false\n") << enabled.err;
    auto stats = net.ipc({"velmora_owner_stats"});
    EXPECT_EQ(stats.exit_code, 1);
    EXPECT_EQ(stats.out, "Owner access is required\n");
  }
  EXPECT_TRUE(net.server().requests().empty());
}

TEST_F(OwnerStatsTest, PagesAreFetchedWithTheBearerTokenAndPassedOnAsOneJsonValue) {
  store_token_file(protect(token));
  EXPECT_EQ(net.ipc({"velmora_owner_enabled"}).out, "true\n");
  // The summary lists total before live, but the output below has them sorted. This shows the body
  // is parsed and written out again, not passed through.
  net.server().answer("GET", "/velmora/stats/summary", {200, "{\"total\":3,\"live\":1,\"versions\":[]}"});
  net.server().answer("GET", "/velmora/stats/users/0", {200, "[]"});
  net.server().answer("GET", "/velmora/stats/users/50", {200, " 0 \r\n\t"});
  net.server().answer("GET", "/velmora/stats/profiles-summary", {200, "{\"b\":1} trailing"});
  net.server().answer("GET", "/velmora/stats/profiles-users/0", {200, "[{\"id\":\"p\"}]"});
  net.server().answer("GET", "/velmora/stats/profiles-users/40", {200, "[1,"});

  struct Case {
    const char* command;
    const char* args;
    const char* out;
    int exit_code;
  };
  // Profiles without an offset, or with a null offset, ask for the summary. Its trailing text
  // makes the output invalid. Whitespace around "0" is accepted, while a truncated array "[1," is
  // not.
  const Case cases[] = {
      {"velmora_owner_stats", "{}", "{\"live\":1,\"total\":3,\"versions\":[]}", 0},
      {"velmora_owner_users", "{\"offset\":0}", "[]", 0},
      {"velmora_owner_users", "{\"offset\":50}", "0", 0},
      {"velmora_owner_profiles", "{}", "The server returned invalid statistics", 1},
      {"velmora_owner_profiles", "{\"offset\":null}", "The server returned invalid statistics", 1},
      {"velmora_owner_profiles", "{\"offset\":0}", "[{\"id\":\"p\"}]", 0},
      {"velmora_owner_profiles", "{\"offset\":40}", "The server returned invalid statistics", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto run = net.ipc({c.command, c.args});
    EXPECT_EQ(run.out, std::string(c.out) + "\n") << run.err;
    EXPECT_EQ(run.exit_code, c.exit_code);
  }
  // Two requests, one each for "{}" and for a null offset.
  EXPECT_EQ(net.server().count("GET", "/velmora/stats/profiles-summary"), 2u);
  const auto requests = net.server().requests();
  // One request per case, seven in all, each with the bearer token and an empty body.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& request : requests) {
    EXPECT_EQ(request.get_header_value("Authorization"), "Bearer " + token);
    EXPECT_TRUE(request.body.empty());
  }

  // A missing or unreadable offset is refused before any request.
  for (const char* args : {"{}", "{\"offset\":-1}", "{\"offset\":4294967296}"}) {
    auto run = net.ipc({"velmora_owner_users", args});
    EXPECT_EQ(run.exit_code, 1) << args;
  }
  EXPECT_EQ(net.server().requests().size(), std::size(cases));
}

TEST_F(OwnerStatsTest, TheProtectToolPutsTheTokenFileInPlace) {
  testing::write_file(net.root() / "token.txt", token);
  const fs::path file = net.data_dir() / owner_token_file_name;
  // The shell does the redirection. $0 is the tool, $1 is the plain token file and $2 is the token
  // file to create. The shared XDG_CONFIG_HOME lets the app's commands read what the tool
  // protected, as the enabled check then shows.
  auto made = testing::run_process({"/bin/sh", "-c", "\"$0\" creator-stats < \"$1\" > \"$2\"", testing::protect_program,
                                    (net.root() / "token.txt").string(), file.string()},
                                   {{"XDG_CONFIG_HOME", net.config_dir().string()}});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The plain token must not appear anywhere in the protected file.
  EXPECT_EQ(testing::read_file(file).find(token), std::string::npos);
  EXPECT_EQ(net.ipc({"velmora_owner_enabled"}).out, "true\n");
  auto back = testing::run_process(
      {"/bin/sh", "-c", "\"$0\" --unprotect creator-stats < \"$1\"", testing::protect_program, file.string()},
      {{"XDG_CONFIG_HOME", net.config_dir().string()}});
  EXPECT_EQ(back.out, token);
  auto wrong = testing::run_process(
      {"/bin/sh", "-c", "\"$0\" --unprotect profile-device < \"$1\"", testing::protect_program, file.string()},
      {{"XDG_CONFIG_HOME", net.config_dir().string()}});
  // Unprotecting with the profile-device purpose fails with exit 1 and prints nothing.
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_TRUE(wrong.out.empty());
}

}  // namespace
}  // namespace velmora
