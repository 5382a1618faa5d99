// Scene links, the pending queue and the one-time receive of a handed-over scene.
#include "online/scene_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_services.h"
#include "app/commands.h"
#include "online/online_fixture.h"
#include "online/scene_link.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

namespace velmora {

using app::invoke_handler;
using app::register_scene_link_listener;
using core::App;
using core::Transfers;
using online::acknowledge_scene_transfer;
using online::consume_scene_handoff;
using online::ConsumeHandoff;
using online::pending_scene_transfer;
using online::queue_scene_links;
using online::receive_scene_transfer;
using online::scene_link_token;

namespace {

using testing::OnlineFixture;

// 64 copies of one hex digit give a distinct valid token for each digit.
std::string token_of(char digit) { return std::string(64, digit); }
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string link = "velmora://import/" + token;
// The consume path is the only request a scene receive sends.
const std::string consume_path = "/velmora/studio-api/handoff/consume";

// Each link with the token this program takes from it, checked against Node's URL parser read
// the same way: the serialised link must be exactly "velmora://import/" and the token.
TEST(SceneLinkTest, LinksAreReadByTheUrlRulesAndAgreeWithNodesParser) {
  struct Case {
    std::string link;
    bool accepted;
  };
  // The upper-case copy of the token is refused, because only lower-case hex is accepted.
  std::string upper = token;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Accepted: a scheme in any case; leading and trailing spaces and control characters, which are
  // trimmed; tabs and newlines anywhere, which are dropped; an empty port; empty user information;
  // and dot segments, including percent-encoded ones, which are resolved. Refused: a query or
  // fragment, even an empty one; a trailing slash; a port number; a user name or password; a host
  // that differs from "import", including in case or by percent-encoding; and a backslash. The
  // padded link is 20 + 17 + 64 = 101 bytes, one byte over the 100-byte limit.
  const std::vector<Case> cases = {
      {link, true},
      {"VELMORA://import/" + token, true},
      {"  velmora://import/" + token + " \n", true},
      {"\x01velmora://imp\tort/" + token + "\x1f", true},
      {"velmora://import/\n" + token, true},
      {"velmora://import:/" + token, true},
      {"velmora://@import/" + token, true},
      {"velmora://:@import/" + token, true},
      {"velmora://import/x/../" + token, true},
      {"velmora://import/./" + token, true},
      {"velmora://import/%2e/" + token, true},
      {"velmora://import/%2E%2e/" + token, true},
      {"velmora://import/" + upper, false},
      {"velmora://import/" + token + "/", false},
      {"velmora://import/" + token + "?x", false},
      {"velmora://import/" + token + "?", false},
      {"velmora://import/" + token + "#x", false},
      {"velmora://import/" + token + "#", false},
      {"velmora://import:80/" + token, false},
      {"velmora://import:x/" + token, false},
      {"velmora://user@import/" + token, false},
      {"velmora://:secret@import/" + token, false},
      {"velmora://@@import/" + token, false},
      {"velmora://IMPORT/" + token, false},
      {"velmora://imp%6Frt/" + token, false},
      {"velmora://[::1]/" + token, false},
      {"velmora://import/" + token + "/..", false},
      {"velmora://import/" + token + "/.", false},
      {"velmora://import/%61" + token.substr(1), false},
      {"velmora://import/" + token.substr(1), false},
      {"velmora://import/" + token + "a", false},
      {"velmora://import\\" + token, false},
      {"velmora:/import/" + token, false},
      {"velmora:import/" + token, false},
      {"velmora:///" + token, false},
      {"velmorax://import/" + token, false},
      {"https://import/" + token, false},
      {std::string(20, ' ') + link, false},  // 101 bytes before trimming
      {"velmora://import/a/b/../../../" + token, true},
  };
  // Every case's link is collected in order, so Node's verdicts line up with the cases by index.
  nlohmann::json links = nlohmann::json::array();
  for (const auto& c : cases) {
    links.push_back(c.link);
    auto taken = scene_link_token(c.link);
    EXPECT_EQ(taken.has_value(), c.accepted) << nlohmann::json(c.link).dump();
    if (taken) {
      EXPECT_EQ(*taken, token);
    }
  }

  testing::TempDir temp;
  testing::write_file(temp.path() / "links.json", links.dump());
  // Node refuses text over 100 bytes, parses the rest with its URL class, and accepts only when
  // the serialised href is at most 100 bytes and is exactly the prefix plus 64 lower-case hex
  // digits.
  const std::string script =
      "const links = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "console.log(JSON.stringify(links.map((text) => {"
      "  if (Buffer.byteLength(text) > 100) return false;"
      "  let url; try { url = new URL(text); } catch { return false; }"
      "  return Buffer.byteLength(url.href) <= 100 && /^velmora:\\/\\/import\\/[0-9a-f]{64}$/.test(url.href);"
      "})));";
  // Node is found through /usr/bin/env, so it must be on PATH; a non-zero exit stops the
  // comparison.
  auto node = testing::run_process({"/usr/bin/env", "node", "-e", script, (temp.path() / "links.json").string()});
  ASSERT_EQ(node.exit_code, 0) << node.err;
  const auto verdicts = nlohmann::json::parse(node.out);
  ASSERT_EQ(verdicts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(verdicts[i].get<bool>(), cases[i].accepted) << "Node reads " << links[i].dump() << " differently";
}

// Nine distinct tokens are queued but only eight are kept: the first eight, since the back is '8'.
// The ninth is dropped rather than an old token being evicted. Reading the pending transfer does
// not remove it, so '1' is returned twice.
TEST(SceneQueueTest, KeepsEightDistinctTokensOldestFirstAndAcknowledgesOnlyTheOldest) {
  Transfers transfers;
  std::vector<std::string> links;
  for (char digit : std::string("123456789")) links.push_back("velmora://import/" + token_of(digit));
  queue_scene_links(transfers, links);
  EXPECT_EQ(transfers.pending.size(), 8u);
  EXPECT_EQ(transfers.pending.back(), token_of('8'));
  EXPECT_EQ(pending_scene_transfer(transfers), token_of('1'));
  EXPECT_EQ(pending_scene_transfer(transfers), token_of('1'));

  // Acknowledging '2' while '1' is still the oldest changes nothing.
  acknowledge_scene_transfer(transfers, token_of('2'));
  EXPECT_EQ(transfers.pending.size(), 8u) << "only the oldest is acknowledged";
  acknowledge_scene_transfer(transfers, token_of('1'));
  // After '1' is acknowledged the queue holds '2' to '8', seven tokens. '9' is appended, and the
  // repeated '2' is ignored because it is already queued, giving eight.
  queue_scene_links(transfers, {"velmora://import/" + token_of('9'), "velmora://import/" + token_of('2')});
  EXPECT_EQ(transfers.pending.size(), 8u);
  EXPECT_EQ(transfers.pending.front(), token_of('2'));
  EXPECT_EQ(transfers.pending.back(), token_of('9'));

  Transfers empty;
  EXPECT_EQ(pending_scene_transfer(empty), std::nullopt);
}

// Three deliveries give two events, each to the main window with a null payload.
TEST(SceneLinkListenerTest, EveryDeliveryRaisesOneEventAndARepeatedLinkIsQueuedOnce) {
  std::vector<std::string> events;
  shell::HeadlessShell::Listener listener;
  listener.event = [&](const std::string& label, const std::string& event, const std::string& payload) {
    events.push_back(label + " " + event + " " + payload);
  };
  shell::TaskRuntime runtime(1, 1);
  shell::HeadlessShell shell({"startup", "main"}, listener);
  App app(shell, runtime);
  register_scene_link_listener(app);
  // The flag and the bad link add nothing to the queue; the two valid tokens are queued in the
  // order given.
  app.links.deliver_links({"--flag", link, "velmora://import/" + token_of('f'), "velmora://bad"});
  // The same link delivered again is not queued a second time.
  app.links.deliver_links({link});
  app.links.deliver_links({"--no-links"});

  shell::Call call;
  call.command = "pending_scene_transfer";
  call.window = "main";
  call.body = "{}";
  call.headers.push_back({"content-type", "application/json"});
  // The call goes through the shell the way the studio calls it, and the answer body is the oldest
  // token as a JSON string.
  auto answer = shell.invoke([&app](shell::Call c) { invoke_handler(app, std::move(c)); }, std::move(call));
  EXPECT_EQ(answer.body, "\"" + token + "\"");
  EXPECT_EQ(app.transfers.pending, (std::vector<std::string>{token, token_of('f')}));
  EXPECT_EQ(events, (std::vector<std::string>(2, "main velmora://scene-transfer null")));
}

class SceneReceiveTest : public ::testing::Test {
 protected:
  // Each receive uses a consume function that posts to the loopback server, so server request
  // counts show when a fetch really happened.
  Result<nlohmann::json> receive(const std::string& wanted) {
    return receive_scene_transfer(
        transfers, wanted, [this](const std::string& t) { return consume_scene_handoff(net.server().server(), t); });
  }
  OnlineFixture net;
  Transfers transfers;
};

// A token that is not queued, and a queued token that is not the oldest, are both refused before
// any request is made. The oldest token is fetched once, and its outcome is returned again until
// it is acknowledged. After that it is refused, and 'e' becomes the pending token.
TEST_F(SceneReceiveTest, OnlyTheOldestLinkedTokenIsFetchedAndItsOutcomeIsKeptUntilAcknowledged) {
  net.server().answer("POST", consume_path, {200, "{\"kind\":\"scene\",\"items\":[]}"});
  EXPECT_EQ(receive(token).error(), "This scene was not requested by the browser.");
  queue_scene_links(transfers, {link, "velmora://import/" + token_of('e')});
  EXPECT_EQ(receive(token_of('e')).error(), "This scene was not requested by the browser.");
  EXPECT_EQ(net.server().count("POST", consume_path), 0u);

  auto scene = receive(token);
  ASSERT_TRUE(scene) << scene.error();
  EXPECT_EQ(*scene, nlohmann::json::parse("{\"items\":[],\"kind\":\"scene\"}"));
  EXPECT_EQ(receive(token), scene);
  EXPECT_EQ(net.server().count("POST", consume_path), 1u);
  // The request body is {"token":...} sent as JSON.
  EXPECT_EQ(net.server().requests().front().body, "{\"token\":\"" + token + "\"}");
  EXPECT_EQ(net.server().requests().front().get_header_value("Content-Type"), "application/json");

  acknowledge_scene_transfer(transfers, token);
  EXPECT_EQ(receive(token).error(), "This scene was not requested by the browser.");
  EXPECT_EQ(pending_scene_transfer(transfers), token_of('e'));
}

TEST_F(SceneReceiveTest, FailuresAreRecordedAndRepeatedWithoutAnotherRequest) {
  struct Case {
    char digit;
    int status;
    std::string body;
    Result<nlohmann::json> outcome;
  };
  // 410 and 404 map to fixed texts, and a truncated body gives the invalid-scene text. A 200
  // answer holding a top-level array with a trailing space is accepted and parsed.
  const Case cases[] = {
      {'1', 410, "{}", fail("This link expired or was already opened. Send the scene again from your browser.")},
      {'2', 404, "{}", fail("Scene transfer is not available on the server yet.")},
      {'3', 200, "{\"scene\":[1,2", fail("The server returned an invalid scene.")},
      {'4', 200, "[{\"b\":1,\"a\":2}] ", nlohmann::json::parse("[{\"a\":2,\"b\":1}]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string wanted = token_of(c.digit);
    net.server().answer("POST", consume_path, {c.status, c.body});
    // Each case's token is queued and then acknowledged at the end, so it is the oldest token when
    // it is received.
    queue_scene_links(transfers, {"velmora://import/" + wanted});
    const std::size_t before = net.server().count("POST", consume_path);
    EXPECT_EQ(receive(wanted), c.outcome);
    EXPECT_EQ(receive(wanted), c.outcome);
    // The second receive repeats the recorded outcome, even a failure, and sends no new request.
    EXPECT_EQ(net.server().count("POST", consume_path), before + 1);
    acknowledge_scene_transfer(transfers, wanted);
  }
}

TEST_F(SceneReceiveTest, ATimedOutReceiveRepeatsItsTextWithoutANewRequest) {
  queue_scene_links(transfers, {link});
  int requests = 0;
  const ConsumeHandoff timed_out = [&](const std::string&) -> Result<nlohmann::json> {
    ++requests;
    return fail("VPS не ответил вовремя. Проверьте подключение.");
  };
  EXPECT_EQ(receive_scene_transfer(transfers, token, timed_out).error(),
            "VPS не ответил вовремя. Проверьте подключение.");
  EXPECT_EQ(receive_scene_transfer(transfers, token, timed_out).error(),
            "VPS не ответил вовремя. Проверьте подключение.");
  EXPECT_EQ(requests, 1);
}

TEST_F(SceneReceiveTest, ConcurrentReceivesSendOneRequestAndAcknowledgeNeverWaitsForThem) {
  // The third field makes the server hold its answer until release() is called.
  net.server().answer("POST", consume_path, {200, "{\"scene\":1}", true});
  queue_scene_links(transfers, {link});
  auto first = std::async(std::launch::async, [&] { return receive(token); });
  // Waiting for the first request to arrive before starting the second receive means the second
  // must join the request already in flight rather than send its own.
  ASSERT_TRUE(net.server().wait_for_requests(1));
  auto second = std::async(std::launch::async, [&] { return receive(token); });
  // Links, the queue and acknowledgements answer while the request is still held.
  queue_scene_links(transfers, {"velmora://import/" + token_of('c')});
  EXPECT_EQ(pending_scene_transfer(transfers), token);
  // 'c' is not the oldest, so acknowledging it leaves both tokens queued.
  acknowledge_scene_transfer(transfers, token_of('c'));
  EXPECT_EQ(transfers.pending.size(), 2u);
  net.server().release();
  EXPECT_EQ(first.get(), (nlohmann::json{{"scene", 1}}));
  EXPECT_EQ(second.get(), (nlohmann::json{{"scene", 1}}));
  EXPECT_EQ(net.server().count("POST", consume_path), 1u);

  // Acknowledged while its request is held: answered, not kept.
  acknowledge_scene_transfer(transfers, token);
  const std::string next = token_of('c');
  net.server().hold();
  net.server().answer("POST", consume_path, {200, "{\"scene\":2}", true});
  std::atomic<bool> acknowledged = false;
  // Acknowledging a token whose request is in flight still lets the waiting receive get the
  // answer, but the outcome is not stored. A later receive is then refused, and nothing is left in
  // received.
  auto held = std::async(std::launch::async, [&] {
    auto outcome = receive(next);
    EXPECT_TRUE(acknowledged.load()) << "the server answers only after the acknowledgement returned";
    return outcome;
  });
  // The count includes the earlier request, so two means the held request for 'c' has arrived.
  ASSERT_TRUE(net.server().wait_for_requests(2));
  acknowledge_scene_transfer(transfers, next);
  acknowledged = true;
  net.server().release();
  EXPECT_EQ(held.get(), (nlohmann::json{{"scene", 2}}));
  EXPECT_EQ(receive(next).error(), "This scene was not requested by the browser.");
  EXPECT_FALSE(transfers.received.has_value());
}

TEST(SceneTransferCommandTest, LinksOnTheCommandLineReachTheQueueAndTheStudio) {
  OnlineFixture net;
  // Every program run is a new process, so each one passes its own --link. The queued token is
  // printed as a JSON string, and the event is logged on stderr.
  auto pending = net.ipc({"--link", link, "pending_scene_transfer"});
  EXPECT_EQ(pending.exit_code, 0) << pending.err;
  EXPECT_EQ(pending.out, "\"" + token + "\"\n");
  EXPECT_NE(pending.err.find("event velmora://scene-transfer null"), std::string::npos) << pending.err;
  // A refused link queues nothing, so the run prints null, yet the event is still logged.
  for (const std::string& bad : {link + "/", link + "?x"}) {
    auto none = net.ipc({"--link", bad, "pending_scene_transfer"});
    EXPECT_EQ(none.out, "null\n");
    EXPECT_NE(none.err.find("event velmora://scene-transfer null"), std::string::npos);
  }

  net.server().answer("POST", consume_path, {200, "{\"z\":[1],\"a\":{\"y\":true,\"b\":null}}"});
  auto received = net.ipc({"--link", link, "receive_scene_transfer", "{\"token\":\"" + token + "\"}"});
  EXPECT_EQ(received.exit_code, 0) << received.err;
  // The scene is printed with its keys sorted at every level.
  EXPECT_EQ(received.out, "{\"a\":{\"b\":null,\"y\":true},\"z\":[1]}\n");

  std::string upper = token;
  upper[63] = 'F';
  // The upper-case last digit, 63 characters and 65 characters are refused before any request is
  // made, so the server count stays at one.
  for (const std::string& bad : {upper, token.substr(1), token + "0"}) {
    auto refused = net.ipc({"--link", link, "receive_scene_transfer", "{\"token\":\"" + bad + "\"}"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "Invalid scene link.\n");
  }
  EXPECT_EQ(net.server().count("POST", consume_path), 1u);
  // The acknowledgement prints JSON null.
  auto acknowledged = net.ipc({"acknowledge_scene_transfer", "{\"token\":\"" + token + "\"}"});
  EXPECT_EQ(acknowledged.out, "null\n");
}

}  // namespace
}  // namespace velmora
