// The updater's commands against a loopback release server, through the headless shell.
#include "updater/commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/app.h"
#include "shell/headless_shell.h"
#include "support/release_server.h"
#include "support/test_signer.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using core::App;
using core::CommandTable;
using core::dispatch_command;
using nlohmann::json;
using shell::Answer;
using shell::Call;
using shell::HeadlessShell;
using shell::TaskRuntime;

// Reads the whole file in binary mode, so comparisons with old_program and new_program see the
// exact bytes with no newline translation.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test gets its own temporary folder holding one file, the install target, filled with
// old_program. The updater settings point at the loopback release server and trust the test
// signer's key, and the shell records every channel message into messages.
class UpdaterCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so concurrent test processes and
    // different tests in one run never share a folder.
    folder = fs::temp_directory_path() / ("velmora-update-commands-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything left by an earlier run that stopped before TearDown, so the
    // folder holds only the target when a test starts.
    fs::remove_all(folder);
    fs::create_directories(folder);
    target = folder / "velmora";
    std::ofstream(target, std::ios::binary) << old_program;
    // The endpoint is the loopback server's description path, and the key is the signer's public
    // key text, base64-encoded.
    settings.endpoint = server.url("/velmora/downloads/latest.json");
    settings.public_key = encode_base64(signer.public_key_text());
    // Generous limits: these cases test the commands, not the time-outs, and must hold on a loaded machine.
    settings.limits.connect_timeout = std::chrono::seconds(10);
    settings.limits.stall_timeout = std::chrono::seconds(10);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Sends one command through the headless shell as a call from the main window, with the
  // arguments serialized to JSON, and returns the shell's answer. The ASSERT inside the handler
  // fails the test when the table has no such command.
  Answer call(const CommandTable& commands, const std::string& command, const json& args = json::object()) {
    Call c;
    c.command = command;
    c.body = args.dump();
    c.window = "main";
    return shell.invoke([&](Call call) { ASSERT_TRUE(dispatch_command(commands, app, call)); }, std::move(c));
  }
  // Builds a new table around a new UpdaterState that claims version 0.7.40 and installs over the
  // fixture's target. Because the state is fresh, the first check on each table hands out rid 1,
  // which the failure cases rely on.
  CommandTable make_commands() {
    CommandTable table;
    register_updater_commands(table, std::make_shared<UpdaterState>(settings, "0.7.40", target));
    return table;
  }
  // Publishes a 0.7.41 release whose package is served at /files/velmora. The signature covers
  // signed_bytes rather than package, so passing different values models a package changed after
  // signing.
  void serve(const std::string& package, const std::string& signed_bytes) {
    server.serve(
        release_json("0.7.41", server.url("/files/velmora"), encode_base64(signer.signature_file(signed_bytes))),
        package);
  }
  // rid names the release handle returned by check, and onEvent is a channel object with id 7, the
  // channel every progress message must carry.
  static json install_args(std::uint64_t handle) { return {{"rid", handle}, {"onEvent", {{"__velmoraChannel", 7}}}}; }

  const std::string old_program = "old program";
  // The package is 200,011 bytes, large enough that the download reports progress in pieces; the
  // first test sums their chunkLength values back to this size.
  const std::string new_program = std::string(200000, 'n') + "new program";
  TestSigner signer{"K3y1d\x01\x02\x03"};
  updater::ReleaseServer server;
  UpdaterSettings settings;
  fs::path folder, target;
  std::vector<json> messages;  // channel messages in delivery order, with their index
  TaskRuntime runtime{1, 2};
  HeadlessShell shell{
      {"startup", "main"},
      {{}, [this](const std::string&, std::uint64_t channel, std::uint64_t index, const std::string& message) {
         // Each delivery is stored with its channel, its index and the message parsed as JSON, so
         // tests can check both order and contents.
         messages.push_back({{"channel", channel}, {"index", index}, {"message", json::parse(message)}});
       }}};
  // Declared after shell and runtime because members are built in declaration order, and App takes
  // both when it is constructed.
  App app{shell, runtime};
};

// One full round: check answers a handle plus the release fields, the request carries the caller's
// header, and install replaces the target. The program is then asked to exit with code 0, and
// progress arrives on channel 7 as Started, then Progress messages, then Finished.
TEST_F(UpdaterCommandsTest, CheckedUpdateDownloadsWithProgressInstallsAndEndsTheProgram) {
  serve(new_program, new_program);
  CommandTable commands = make_commands();
  auto checked =
      call(commands, "plugin:updater|check", {{"timeout", 10000}, {"headers", {{"Cache-Control", "no-cache"}}}});
  ASSERT_EQ(checked.kind, Answer::Kind::Json) << checked.body;
  EXPECT_EQ(json::parse(checked.body), (json{{"rid", 1},
                                             {"version", "0.7.41"},
                                             {"currentVersion", "0.7.40"},
                                             {"date", "2026-12-13T00:00:00Z"},
                                             {"body", "Fixes"}}));

  // description_header returns what the server saw on the release description request, here the
  // header passed to check.
  EXPECT_EQ(server.description_header("Cache-Control"), "no-cache");

  auto installed = call(commands, "plugin:updater|download_and_install", install_args(1));
  ASSERT_EQ(installed.kind, Answer::Kind::Json) << installed.body;
  EXPECT_EQ(read_file(target), new_program);
  // The exit is asked for right after the answer goes out, on the worker thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms for up to ten seconds, because exit_code stays empty until the exit request
  // lands.
  while (!shell.exit_code() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shell.exit_code(), 0);

  // Three is the fewest messages a download can produce: Started, at least one Progress, and
  // Finished.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front()["message"],
            (json{{"event", "Started"}, {"data", {{"contentLength", new_program.size()}}}}));
  EXPECT_EQ(messages.back()["message"], (json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Indices must run 0, 1, 2 and so on with no gaps, which shows the messages arrived in order on
  // the one channel.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["channel"], 7);
    EXPECT_EQ(messages[i]["index"], i);
    // Only the messages between the first and the last are Progress events, and their chunk
    // lengths must add up to the package size of 200,011 bytes.
    if (i > 0 && i + 1 < messages.size()) {
      EXPECT_EQ(messages[i]["message"]["event"], "Progress");
      received += messages[i]["message"]["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(received, new_program.size());
}

// Every refused install must fail with its text, while the target keeps its old bytes, no other
// file appears in the folder, and no exit is requested.
TEST_F(UpdaterCommandsTest, RefusedInstallsLeaveTheProgramAndKeepItRunning) {
  struct Case {
    const char* name;
    std::string package;
    json args;
    bool close_first;
    std::string error;  // part of the answer's text
  };
  const Case cases[] = {
      {"tampered package", new_program + "!", install_args(1), false, "does not match the downloaded file"},
      {"unknown handle", new_program, install_args(9), false, "resource id 9 is invalid"},
      {"released handle", new_program, install_args(1), true, "resource id 1 is invalid"},
      {"no channel", new_program, {{"rid", 1}}, false, "invalid args `onEvent`"},
      {"no handle", new_program, {{"onEvent", {{"__velmoraChannel", 7}}}}, false, "invalid args `rid`"},
  };
  for (const auto& c : cases) {
    // The signature always covers new_program, so the tampered case, whose package has one extra
    // byte, fails verification.
    serve(c.package, new_program);
    CommandTable commands = make_commands();
    // A fresh table per case means check hands out rid 1 again; the unknown-handle case then asks
    // for 9, which was never issued.
    ASSERT_EQ(json::parse(call(commands, "plugin:updater|check").body)["rid"], 1) << c.name;
    if (c.close_first) {
      // Closing the handle through the resources plugin answers JSON null, and after that rid 1 no
      // longer names a release.
      ASSERT_EQ(call(commands, "plugin:resources|close", {{"rid", 1}}).body, "null");
    }
    auto answer = call(commands, "plugin:updater|download_and_install", c.args);
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << c.name;
    EXPECT_NE(answer.body.find(c.error), std::string::npos) << c.name << ": " << answer.body;
    EXPECT_EQ(read_file(target), old_program) << c.name;
    // Exactly one entry, the target, shows that no partial download or staging file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.name;
    EXPECT_FALSE(shell.exit_code()) << c.name;
  }
}

// Headers that would alter the HTTP request must each fail with invalid args: a CRLF inside a
// value, a space inside a name, a non-string value, and an array in place of an object.
TEST_F(UpdaterCommandsTest, HeadersThatWouldChangeTheRequestAreRefusedBeforeAnyRequest) {
  serve(new_program, new_program);
  CommandTable commands = make_commands();
  for (const json& headers : {json{{"Cache-Control", "no-cache\r\nX-Injected: 1"}}, json{{"Bad Name", "x"}},
                              json{{"Cache-Control", 1}}, json::array({"Cache-Control"})}) {
    auto answer = call(commands, "plugin:updater|check", {{"headers", headers}});
    EXPECT_EQ(answer.kind, Answer::Kind::Failure) << headers;
    EXPECT_NE(answer.body.find("invalid args `headers`"), std::string::npos) << answer.body;
  }
  // The server recorded no Cache-Control value, so none of the refused calls sent a request.
  EXPECT_EQ(server.description_header("Cache-Control"), "");
}

// A release equal to the current version answers JSON null instead of a handle. Its signature text
// is never examined, since nothing is downloaded.
TEST_F(UpdaterCommandsTest, CurrentProgramOrUnreachableServerOffersNothingToInstall) {
  server.serve(release_json("0.7.40", server.url("/files/velmora"), "x"), new_program);
  CommandTable commands = make_commands();
  auto current = call(commands, "plugin:updater|check");
  EXPECT_EQ(current.kind, Answer::Kind::Json);
  EXPECT_EQ(current.body, "null");

  // The endpoint is changed before the second table is built, and a check through that table must
  // fail rather than answer null.
  settings.endpoint = "http://127.0.0.1:1/velmora/downloads/latest.json";
  CommandTable offline = make_commands();
  EXPECT_EQ(call(offline, "plugin:updater|check").kind, Answer::Kind::Failure);
}

}  // namespace
}  // namespace velmora::updater
