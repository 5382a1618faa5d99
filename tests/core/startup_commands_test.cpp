// The start-up protocol through the command table and the headless shell.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/app_assembly.h"
#include "app/commands.h"
#include "core/app.h"
#include "shell/headless_shell.h"

namespace velmora {

using app::invoke_handler;
using app::on_window_event;
using core::App;
using platform::PoisonableLock;

namespace {

using Requests = std::vector<std::pair<std::string, shell::WindowRequest>>;

// The failure text every command gives when it is called from a window it does not serve.
constexpr const char* wrong_window = "This command is unavailable in this window.";

// Members are initialised in declaration order. events exists before the shell whose event
// callback appends "label event payload" to it, and the shell and runtime exist before the App
// built on them. Reordering the members would break this.
struct Protocol {
  // The default has both windows; the failure tests pass a set with only "startup", so showing
  // "main" fails.
  explicit Protocol(std::set<std::string> windows = {"startup", "main"})
      : shell(std::move(windows),
              {[this](const std::string& label, const std::string& event, const std::string& payload) {
                 events.push_back(label + " " + event + " " + payload);
               },
               {}}) {}

  // invoke hands the Call to the lambda, which routes it through invoke_handler to app; the shell
  // returns the resulting Answer.
  shell::Answer call(const std::string& command, const std::string& window, std::string body = "{}") {
    shell::Call c;
    c.command = command;
    c.body = std::move(body);
    c.window = window;
    return shell.invoke([this](shell::Call call) { invoke_handler(app, std::move(call)); }, std::move(c));
  }
  // startup_state is served only to the startup window, so state() asks from there.
  std::string state() { return call("startup_state", "startup").body; }

  std::vector<std::string> events;
  shell::TaskRuntime runtime{1, 1};
  shell::HeadlessShell shell;
  App app{shell, runtime};
};

// Progress events go to the startup window under the event name startup-progress.
std::string progress_event(const std::string& payload) { return "startup startup-progress " + payload; }

// Progress is echoed as a float (50 becomes 50.0). A value lower than the stored one is ignored:
// 50 then 30 gives one event and a state of 50. Values above 100 are stored as 100. An equal value
// with a new message does update the text. Empty, null and absent messages are all stored as null.
TEST(StartupProtocolTest, ProgressOnlyRisesIsClampedAndCarriesTheMessageOrNull) {
  struct Case {
    const char* name;
    std::vector<std::string> bodies;  // "startup_progress" calls from the main window, in order
    std::vector<std::string> events;
    std::string state;
  };
  const Case cases[] = {
      {"lower progress changes nothing",
       {R"({"progress":50,"message":"Half"})", R"({"progress":30,"message":"Back"})"},
       {progress_event(R"({"progress":50.0,"message":"Half"})")},
       R"({"progress":50.0,"message":"Half"})"},
      {"above 100 is stored as 100",
       {R"({"progress":150})"},
       {progress_event(R"({"progress":100.0,"message":null})")},
       R"({"progress":100.0,"message":null})"},
      {"below the stored 0 changes nothing",
       {R"({"progress":-5,"message":"x"})"},
       {},
       R"({"progress":0.0,"message":null})"},
      {"equal progress with a new message updates the text",
       {R"({"progress":25,"message":"Checking"})", R"({"progress":25,"message":"Still checking"})"},
       {progress_event(R"({"progress":25.0,"message":"Checking"})"),
        progress_event(R"({"progress":25.0,"message":"Still checking"})")},
       R"({"progress":25.0,"message":"Still checking"})"},
      {"empty, null and absent messages store none",
       {R"({"progress":10,"message":"Text"})", R"({"progress":11,"message":""})", R"({"progress":12,"message":"T"})",
        R"({"progress":13,"message":null})", R"({"progress":14,"message":"T"})", R"({"progress":99.9})"},
       {progress_event(R"({"progress":10.0,"message":"Text"})"), progress_event(R"({"progress":11.0,"message":null})"),
        progress_event(R"({"progress":12.0,"message":"T"})"), progress_event(R"({"progress":13.0,"message":null})"),
        progress_event(R"({"progress":14.0,"message":"T"})"), progress_event(R"({"progress":99.9,"message":null})")},
       R"({"progress":99.9,"message":null})"},
      {"the message is JSON text",
       {R"({"progress":1,"message":"\"Кавычки\"\n"})"},
       {progress_event(R"({"progress":1.0,"message":"\"Кавычки\"\n"})")},
       R"({"progress":1.0,"message":"\"Кавычки\"\n"})"},
  };
  // A fresh Protocol per case keeps each case's stored progress and events separate.
  for (const auto& c : cases) {
    Protocol p;
    for (const auto& body : c.bodies) {
      auto answer = p.call("startup_progress", "main", body);
      EXPECT_EQ(answer.kind, shell::Answer::Kind::Json) << c.name << ": " << answer.body;
      // Every startup_progress answers JSON null, even when the report is ignored.
      EXPECT_EQ(answer.body, "null") << c.name;
    }
    EXPECT_EQ(p.events, c.events) << c.name;
    EXPECT_EQ(p.state(), c.state) << c.name;
  }
}

TEST(StartupProtocolTest, EachCommandServesOnlyItsOwnWindow) {
  const std::pair<const char*, const char*> refused[] = {
      {"startup_progress", "startup"}, {"finish_startup", "startup"}, {"startup_state", "main"},
      {"close_startup", "main"},       {"startup_state", "other"},    {"finish_startup", ""},
  };
  // The body carries a real progress report, so any leak through a refused call would show up in
  // events or state.
  for (const auto& [command, window] : refused) {
    Protocol p;
    auto answer = p.call(command, window, R"({"progress":60,"message":"m"})");
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure) << command << " from " << window;
    EXPECT_EQ(answer.body, wrong_window) << command << " from " << window;
    // A refusal has no effect at all: no event, no window request, no exit code, no hand-over, and
    // an untouched state.
    EXPECT_TRUE(p.events.empty());
    EXPECT_TRUE(p.shell.window_requests().empty()) << command;
    EXPECT_FALSE(p.shell.exit_code()) << command;
    EXPECT_FALSE(p.app.startup.finished);
    EXPECT_EQ(p.state(), R"({"progress":0.0,"message":null})");
  }
}

TEST(StartupProtocolTest, HandOverHappensOnceAndLaterReportsAreIgnored) {
  Protocol p;
  ASSERT_EQ(p.call("startup_progress", "main", R"({"progress":100,"message":"Ready to go"})").body, "null");
  auto finished = p.call("finish_startup", "main");
  EXPECT_EQ(finished.kind, shell::Answer::Kind::Json);
  EXPECT_EQ(finished.body, "null");
  EXPECT_TRUE(p.app.startup.finished);
  // Hand-over order: show main, close startup, then focus main.
  const Requests hand_over = {{"main", shell::WindowRequest::Show},
                              {"startup", shell::WindowRequest::Close},
                              {"main", shell::WindowRequest::Focus}};
  EXPECT_EQ(p.shell.window_requests(), hand_over);
  // The hand-over's own close request of the start-up window is an ordinary close.
  on_window_event(p.app, p.shell, "startup", {shell::WindowEventKind::CloseRequested});
  EXPECT_FALSE(p.shell.exit_code());

  // A repeated finish and a later report are both answered null and do nothing: the requests are
  // unchanged and the only event is the first report.
  EXPECT_EQ(p.call("finish_startup", "main").body, "null");
  EXPECT_EQ(p.call("startup_progress", "main", R"({"progress":100,"message":"Again"})").body, "null");
  EXPECT_EQ(p.shell.window_requests(), hand_over);
  EXPECT_EQ(p.events.size(), 1u);
}

TEST(StartupProtocolTest, AFailedShowLeavesTheStartUpWindowAndAllowsAnotherTry) {
  Protocol p({"startup"});
  auto answer = p.call("finish_startup", "main");
  EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure);
  // The failed show leaves finished false and the startup window open, so finish_startup can be
  // called again.
  EXPECT_EQ(answer.body, "window not found: main");
  EXPECT_FALSE(p.app.startup.finished);
  EXPECT_TRUE(p.shell.has_window("startup"));
  // Progress is still accepted, and closing the start-up window still ends the program.
  EXPECT_EQ(p.call("startup_progress", "main", R"({"progress":40})").body, "null");
  EXPECT_EQ(p.events.size(), 1u);
  on_window_event(p.app, p.shell, "startup", {shell::WindowEventKind::CloseRequested});
  EXPECT_EQ(p.shell.exit_code(), 0);
}

// after_handover callbacks run once, on the first successful hand-over, and only after all its
// window requests; each run records how many requests were made by then.
TEST(StartupProtocolTest, WorkWaitingForTheHandOverRunsOnceAfterTheMainWindowIsShown) {
  Protocol p;
  std::vector<std::size_t> runs;  // window requests made before each run
  p.app.startup.after_handover.push_back([&] { runs.push_back(p.shell.window_requests().size()); });
  ASSERT_EQ(p.call("startup_progress", "main", R"({"progress":100})").body, "null");
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(p.call("finish_startup", "main").body, "null");
  // 3 means show, close and focus were already recorded when the callback ran.
  EXPECT_EQ(runs, std::vector<std::size_t>{3});  // after show, close and focus
  EXPECT_EQ(p.call("finish_startup", "main").body, "null");
  EXPECT_EQ(runs.size(), 1u);

  // When showing fails nothing has been handed over, so the work keeps waiting.
  Protocol hidden({"startup"});
  bool ran = false;
  hidden.app.startup.after_handover.push_back([&] { ran = true; });
  EXPECT_EQ(hidden.call("finish_startup", "main").kind, shell::Answer::Kind::Failure);
  EXPECT_FALSE(ran);
  // After a failed show the callback is still queued for the next try.
  EXPECT_EQ(hidden.app.startup.after_handover.size(), 1u);
}

// close_startup from the startup window answers null and sets exit code 0.
TEST(StartupProtocolTest, CloseStartupEndsTheProgramWithZero) {
  Protocol p;
  auto answer = p.call("close_startup", "startup");
  EXPECT_EQ(answer.body, "null");
  EXPECT_EQ(p.shell.exit_code(), 0);
}

TEST(StartupProtocolTest, APoisonedProgressLockIsReportedAndChangesNothing) {
  Protocol p;
  ASSERT_EQ(p.call("startup_progress", "main", R"({"progress":20})").body, "null");
  try {
    // The guard is destroyed during unwinding from a throw while it holds the lock; the test
    // relies on this poisoning the lock.
    PoisonableLock::Guard guard(p.app.startup.lock);
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // Both the reader (startup_state) and the writer (startup_progress) report the poisoned lock
  // instead of going ahead.
  for (const auto& [command, window] : {std::pair{"startup_state", "startup"}, std::pair{"startup_progress", "main"}}) {
    auto answer = p.call(command, window, R"({"progress":70})");
    EXPECT_EQ(answer.kind, shell::Answer::Kind::Failure) << command;
    EXPECT_EQ(answer.body, "poisoned lock: another task failed inside") << command;
  }
  EXPECT_EQ(p.events.size(), 1u);
  // The stored progress stays at the 20 set before poisoning, and the 70 in the refused call was
  // never applied.
  EXPECT_EQ(p.app.startup.progress.progress, 20);
}

}  // namespace
}  // namespace velmora
