/*
 * Tests the app's window-event and second-start hooks against a headless shell, and the check for
 * links of the program's scheme. Each case builds its own runtime, shell and App, so no state
 * carries over between cases.
 */
#include <gtest/gtest.h>

#include "app/app_assembly.h"
#include "core/link_handler.h"
#include "shell/headless_shell.h"

namespace velmora {

using app::on_second_start;
using app::on_window_event;
using core::App;
using core::is_scheme_link;

namespace {

TEST(WindowEventHookTest, ClosingStartupBeforeTheHandOverEndsTheProgramWithZero) {
  struct Case {
    const char* label;
    shell::WindowEventKind kind;
    bool finished;
    std::optional<int> exit_code;
  };
  // Only a close request on "startup" before startup has finished sets exit code 0; a finished
  // startup, a resize, or the "main" window leaves the exit code unset.
  const Case cases[] = {
      {"startup", shell::WindowEventKind::CloseRequested, false, 0},
      {"startup", shell::WindowEventKind::CloseRequested, true, std::nullopt},
      {"startup", shell::WindowEventKind::Resized, false, std::nullopt},
      {"main", shell::WindowEventKind::CloseRequested, false, std::nullopt},
  };
  for (const auto& c : cases) {
    shell::TaskRuntime runtime(1, 1);
    shell::HeadlessShell shell;
    App app(shell, runtime);
    app.startup.finished = c.finished;
    on_window_event(app, shell, c.label, {c.kind});
    EXPECT_EQ(shell.exit_code(), c.exit_code) << c.label << " " << c.finished;
  }
}

TEST(SecondStartTest, DeliversLinksAndBringsTheMainWindowForward) {
  shell::TaskRuntime runtime(1, 1);
  shell::HeadlessShell shell({"startup", "main"});
  App app(shell, runtime);
  std::vector<std::string> links;
  std::size_t deliveries = 0;
  app.links.listen([&](const std::vector<std::string>& delivered) {
    ++deliveries;
    links.insert(links.end(), delivered.begin(), delivered.end());
  });
  // Only scheme links, in any letter case, are kept. All links of one start arrive in a single
  // delivery, and "main" is unminimized and then focused, in that order.
  on_second_start(app, shell, {{"--flag", "velmora://import/abc", "https://example.com", "VELMORA://x"}, "/"});
  EXPECT_EQ(links, (std::vector<std::string>{"velmora://import/abc", "VELMORA://x"}));
  EXPECT_EQ(deliveries, 1u);
  EXPECT_EQ(shell.window_requests(),
            (std::vector<std::pair<std::string, shell::WindowRequest>>{{"main", shell::WindowRequest::Unminimize},
                                                                       {"main", shell::WindowRequest::Focus}}));

  shell::HeadlessShell no_main({"startup"});
  // The same App is reused with a shell that has no "main": the link still arrives, but no window
  // is asked to come forward.
  on_second_start(app, no_main, {{"velmora://import/def"}, "/"});
  EXPECT_TRUE(no_main.window_requests().empty());
  EXPECT_EQ(links.back(), "velmora://import/def");
}

TEST(LinkHandlerTest, OnlyLinksOfTheSchemeAreLinks) {
  struct Case {
    const char* arg;
    bool link;
  };
  // The scheme matches in any case and needs something after the colon; a longer scheme name or a
  // leading character makes it no link.
  const Case cases[] = {{"velmora://import/x", true}, {"Velmora:x", true},     {"velmora:", false},
                        {"velmorax://a", false},      {"--automation", false}, {"/velmora://a", false}};
  for (const auto& c : cases) EXPECT_EQ(is_scheme_link(c.arg), c.link) << c.arg;
}

}  // namespace
}  // namespace velmora
