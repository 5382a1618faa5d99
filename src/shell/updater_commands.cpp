/*
 * Carries out the updater commands sent by pages. run checks arguments on the main thread and
 * hands the network work to the runtime's blocking pool together with a shared State, so running
 * jobs keep their settings, handles and lock after UpdaterCommands is gone. A check stores a found
 * release under a new numeric handle; an install looks the handle up, allows one install at a
 * time, reports Started, Progress and Finished on the page's channel, answers, and asks the shell
 * to end. close drops a handle.
 */
#include "shell/updater_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include "platform/json_text.h"

namespace velmora::shell {

namespace {

using nlohmann::json;

using platform::json_text;

// Only non-negative integers count: 3 gives 3, while -1, 3.0 or "3" give nothing.
std::optional<std::uint64_t> whole_number(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// A channel arrives as an object such as {"__velmoraChannel": 7}, which gives 7.
std::optional<std::uint64_t> channel_id(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return std::nullopt;
  return whole_number(*it, "__velmoraChannel");
}

}  // namespace

bool is_updater_command(const std::string& command) {
  return command == "plugin:updater|check" || command == "plugin:updater|download_and_install" ||
         command == "plugin:resources|close";
}

// Shared by the commands object and each running job, so it lives until the last of them ends.
struct UpdaterCommands::State {
  State(updater::UpdaterSettings settings, std::string current_version, Result<std::filesystem::path> install_target)
      : settings(std::move(settings)),
        current_version(std::move(current_version)),
        install_target(std::move(install_target)) {}

  updater::UpdaterSettings settings;
  std::string current_version;
  Result<std::filesystem::path> install_target;

  std::mutex lock;
  Shell* shell = nullptr;                             // cleared when the commands go away; guarded by `lock`
  // Handles are never reused because next_handle only grows; an entry stays until the page closes
  // it.
  std::map<std::uint64_t, updater::Release> updates;  // handles given to the page
  std::uint64_t next_handle = 1;
  // Set under the lock in run and cleared by the install job, whether it succeeds or fails.
  bool installing = false;

  // Holding the lock while sending keeps the destructor from clearing the shell in the middle of a
  // send.
  void send(const std::string& label, std::uint64_t channel, std::uint64_t index, const json& message) {
    std::lock_guard guard(lock);
    if (shell) shell->send_channel(label, channel, index, json_text(message));
  }
};

UpdaterCommands::UpdaterCommands(updater::UpdaterSettings settings, std::string current_version,
                                 Result<std::filesystem::path> install_target, TaskRuntime& runtime)
    : state_(std::make_shared<State>(std::move(settings), std::move(current_version), std::move(install_target))),
      runtime_(runtime) {}

// Jobs still running keep State alive; from here on their sends and their exit request are
// skipped.
UpdaterCommands::~UpdaterCommands() {
  std::lock_guard guard(state_->lock);
  state_->shell = nullptr;
}

void UpdaterCommands::run(Shell& shell, const std::string& label, const std::string& command, const json& args,
                          Responder responder) {
  {
    std::lock_guard guard(state_->lock);
    // Recorded on every call, so jobs use the shell of the latest call.
    state_->shell = &shell;
  }
  if (command == "plugin:resources|close") {
    auto handle = whole_number(args, "rid");
    if (!handle) return responder.failure("invalid args `rid` for command `close`: expected a resource id");
    std::lock_guard guard(state_->lock);
    // An unknown handle is not an error: nothing is erased and the answer is still null.
    state_->updates.erase(*handle);
    return responder.json("null");
  }

  if (command == "plugin:updater|check") {
    // A copy, so the page's time-out and headers change only this one check.
    updater::UpdaterSettings settings = state_->settings;
    // The page's time-out (milliseconds) bounds the connection and a stalled transfer.
    if (auto timeout = args.find("timeout");
        timeout != args.end() && timeout->is_number() && timeout->get<double>() > 0) {
      // The page's time-out can only shorten the configured limits: 1500 ms becomes 2 s, 0.5 ms
      // becomes 1 s, and anything above 3.6e6 ms is held at 3600 s.
      const auto seconds =
          std::chrono::seconds(static_cast<long long>(std::ceil(std::min(timeout->get<double>(), 3.6e6) / 1000)));
      settings.limits.connect_timeout = std::min(settings.limits.connect_timeout, seconds);
      settings.limits.stall_timeout = std::min(settings.limits.stall_timeout, seconds);
    }
    if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
      if (!headers->is_object()) return responder.failure("invalid args `headers` for command `check`: expected a map");
      // The first value that is not a string or not a valid header refuses the whole call before
      // any network work starts.
      for (const auto& [name, value] : headers->items()) {
        updater::RequestHeader header{name, value.is_string() ? value.get<std::string>() : ""};
        if (!value.is_string() || !updater::valid_request_header(header))
          return responder.failure("invalid args `headers` for command `check`: invalid header " + json_text(name));
        settings.check_headers.push_back(std::move(header));
      }
    }
    // The runtime's jobs are copyable; the one answer is shared.
    runtime_.spawn_blocking([state = state_, settings, reply = std::make_shared<Responder>(std::move(responder))] {
      Responder& responder = *reply;
      // An error is answered as a failure, no release as null.
      auto release = updater::check_for_update(settings, state->current_version);
      if (!release) return responder.failure(release.error());
      if (!*release) return responder.json("null");
      std::lock_guard guard(state->lock);
      const std::uint64_t handle = state->next_handle++;
      // The release is moved into the table and the answer is built from the stored copy; an empty
      // date is sent as null.
      const updater::Release& update = state->updates.emplace(handle, std::move(**release)).first->second;
      responder.json(json_text(json{{"rid", handle},
                                    {"currentVersion", state->current_version},
                                    {"version", update.version},
                                    {"date", update.date.empty() ? json(nullptr) : json(update.date)},
                                    {"body", update.notes}}));
    });
    return;
  }

  if (command == "plugin:updater|download_and_install") {
    auto handle = whole_number(args, "rid");
    if (!handle)
      return responder.failure("invalid args `rid` for command `download_and_install`: expected a resource id");
    auto channel = channel_id(args, "onEvent");
    if (!channel)
      return responder.failure("invalid args `onEvent` for command `download_and_install`: expected a channel");
    // Arguments are checked first, so a bad rid or channel is reported even when no install target
    // exists.
    if (!state_->install_target) return responder.failure(state_->install_target.error());
    updater::Release release;
    {
      std::lock_guard guard(state_->lock);
      auto it = state_->updates.find(*handle);
      if (it == state_->updates.end())
        return responder.failure("resource id " + std::to_string(*handle) + " is invalid");
      // Checked after the lookup, so an invalid handle is reported before a busy install.
      if (state_->installing) return responder.failure("An update is already being installed.");
      state_->installing = true;
      // Copied, so closing the handle during the install does not affect the running download.
      release = it->second;
    }
    runtime_.spawn_blocking([state = state_, release = std::move(release), label, channel = *channel,
                             reply = std::make_shared<Responder>(std::move(responder))] {
      Responder& responder = *reply;
      // index numbers channel messages from 0 in sending order; reported counts the bytes already
      // reported.
      std::uint64_t index = 0, reported = 0;
      bool started = false;
      // Sent once: from the first progress step with its total, or from downloaded with a null
      // length when no step came.
      auto start = [&](std::optional<std::uint64_t> total) {
        if (started) return;
        started = true;
        state->send(label, channel, index++,
                    json{{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
      };
      auto progress = [&](const updater::DownloadProgress& step) {
        start(step.total);
        // Only growth is sent: received 100 then 250 gives chunkLength 100 then 150; a step that
        // is not larger sends nothing.
        if (step.received <= reported) return;
        state->send(label, channel, index++,
                    json{{"event", "Progress"}, {"data", {{"chunkLength", step.received - reported}}}});
        reported = step.received;
      };
      auto downloaded = [&] {
        start(std::nullopt);
        state->send(label, channel, index++, json{{"event", "Finished"}});
      };
      auto installed =
          updater::download_and_install(state->settings, release, *state->install_target, progress, downloaded);
      // Cleared under the lock on both outcomes, so a failed install can be tried again.
      std::lock_guard guard(state->lock);
      state->installing = false;
      if (!installed) return responder.failure(installed.error());
      responder.json("null");
      // The new program takes over at the next start.
      if (state->shell) state->shell->request_exit(0);
    });
    return;
  }
  // Any other command gets the not-found answer.
  responder.failure(command_not_found_text(command));
}

}  // namespace velmora::shell
