// The start-up protocol between the two windows: the start-up window shows the progress that
// the main page reports, and the main page ends it by handing over to the main window.
#include "core/commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/command_binding.h"

namespace velmora::core::commands {

using platform::PoisonableLock;
using platform::poisoned_lock_text;

namespace {

constexpr const char* wrong_window_text = "This command is unavailable in this window.";
constexpr const char* startup_window = "startup";
constexpr const char* main_window = "main";

// {"progress":<number>,"message":<text or null>}, keys in this order.
std::string progress_json(const StartupProgress& record) {
  using platform::json_text;
  return "{\"progress\":" + json_text(record.progress) +
         ",\"message\":" + (record.message ? json_text(*record.message) : "null") + "}";
}

Result<JsonText> startup_state(App& /*app*/, Startup& startup) {
  PoisonableLock::Guard guard(startup.lock);
  if (guard.poisoned()) return fail(poisoned_lock_text);
  return JsonText{progress_json(startup.progress)};
}

Status close_startup(App& app) {
  // The start-up window exists only before the hand-over, so this always means giving up.
  app.shell().request_exit(0);
  return {};
}

Status finish_startup(App& app, Startup& startup) {
  if (startup.finished) return {};
  // When showing fails the hand-over has not happened, and a later call tries again.
  if (auto shown = app.shell().window_request(main_window, shell::WindowRequest::Show); !shown) return shown;
  // Set before the close below, so that close request does not end the program.
  startup.finished = true;
  if (app.shell().has_window(startup_window))
    (void)app.shell().window_request(startup_window, shell::WindowRequest::Close);
  (void)app.shell().window_request(main_window, shell::WindowRequest::Focus);
  auto waiting = std::exchange(startup.after_handover, {});
  for (auto& run : waiting) run();
  return {};
}

Status startup_progress(App& app, Startup& startup, double progress, const std::optional<std::string>& message) {
  if (!std::isfinite(progress) || startup.finished) return {};
  std::string payload;
  {
    PoisonableLock::Guard guard(startup.lock);
    if (guard.poisoned()) return fail(poisoned_lock_text);
    // Compared before clamping: the bar never moves back.
    if (progress < startup.progress.progress) return {};
    startup.progress.progress = std::clamp(progress, 0.0, 100.0);
    startup.progress.message = message && !message->empty() ? message : std::nullopt;
    payload = progress_json(startup.progress);
  }
  app.shell().emit(startup_window, "startup-progress", payload);
  return {};
}

Result<bool> remote_client_only(App& /*app*/) { return false; }

}  // namespace

void register_core_commands(CommandTable& table) {
  const RunOptions in_startup_window = RunOptions(Mode::Sync).only_in(startup_window, wrong_window_text);
  const RunOptions in_main_window = RunOptions(Mode::Sync).only_in(main_window, wrong_window_text);
  table.add(bind<&startup_state>("startup_state", in_startup_window, state<&App::startup>()));
  table.add(bind<&close_startup>("close_startup", in_startup_window));
  table.add(bind<&finish_startup>("finish_startup", in_main_window, state<&App::startup>()));
  table.add(bind<&startup_progress>("startup_progress", in_main_window, state<&App::startup>(), arg<double>("progress"),
                                    arg<std::optional<std::string>>("message")));
  table.add(bind<&remote_client_only>("remote_client_only", Mode::Sync));
}

}  // namespace velmora::core::commands
