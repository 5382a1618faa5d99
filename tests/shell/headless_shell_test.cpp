#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

namespace velmora::shell {
namespace {

// A HeadlessShell passes each channel message and event to its Listener in send order, all ahead
// of the invocation's answer.
TEST(HeadlessShellTest, ChannelMessagesSentBeforeTheAnswerArriveInOrderFirst) {
  std::vector<std::string> seen;
  HeadlessShell::Listener listener;
  listener.channel = [&](const std::string& label, std::uint64_t id, std::uint64_t index, const std::string& m) {
    // Each entry is label, channel id, message index and body; the expected list shows the index
    // counting 0, 1, 2 within the channel.
    seen.push_back(label + " " + std::to_string(id) + " " + std::to_string(index) + " " + m);
  };
  listener.event = [&](const std::string& label, const std::string& event, const std::string& payload) {
    seen.push_back(label + " " + event + " " + payload);
  };
  HeadlessShell shell({"main"}, listener);
  TaskRuntime runtime(2, 2);
  Call call;
  call.window = "main";
  // invoke returns the answer sent from the runtime thread; by then the three messages and the
  // event sent before the answer must already be recorded.
  auto answer = shell.invoke(
      [&](Call c) {
        auto task = std::make_shared<Call>(std::move(c));
        runtime.spawn([&shell, task] {
          // Channel id 4 is the second field of each expected channel entry.
          velmora::core::Channel channel(shell, task->window, 4);
          for (int i = 0; i < 3; ++i) channel.send(nlohmann::json{{"step", i}});
          shell.emit("main", "velmora://scene-transfer", "null");
          task->responder.json("true");
        });
      },
      std::move(call));
  EXPECT_EQ(answer.body, "true");
  EXPECT_EQ(seen, (std::vector<std::string>{"main 4 0 {\"step\":0}", "main 4 1 {\"step\":1}", "main 4 2 {\"step\":2}",
                                            "main velmora://scene-transfer null"}));
}

}  // namespace
}  // namespace velmora::shell
