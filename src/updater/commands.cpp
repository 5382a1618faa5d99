/*
 * Binds the updater commands to the shared UpdaterState. A check runs the network request on a
 * copy of the settings without holding the lock. It then stores any Release it finds under a new
 * handle and returns a description of it. An install copies that Release out under the lock and
 * sets the installing flag so a second install is refused. It then streams Started, Progress and
 * Finished events to the page's channel while downloading, clears the flag, and on success asks
 * the shell to exit. Handles stay in the map until the page closes them.
 */
#include "updater/commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/command_binding.h"
#include "platform/json_text.h"
#include "records/record_io.h"

namespace velmora::updater {
namespace {

// The answer of a check that found an update, keys in ascending order.
struct UpdateFound {
  std::string body;
  std::string current_version;
  // This is left out of the answer when the release has no date.
  std::optional<std::string> date;
  // This is the handle under which check stored the Release; the page sends it back as "rid" to
  // install or close.
  std::uint64_t rid = 0;
  std::string version;
};
inline auto record_declaration(const UpdateFound*) {
  using namespace records::declare;
  using R = UpdateFound;
  return record<R>("UpdateFound", required("body", &R::body), required("currentVersion", &R::current_version),
                   optional("date", &R::date), required("rid", &R::rid), required("version", &R::version));
}

using core::App;
using namespace core::bindings;
using core::Channel;
using core::CommandTable;
using net::FetchProgress;
using net::RequestHeader;
using net::valid_request_header;
using nlohmann::json;

// Accepts only an unsigned integer; floats and negative numbers are refused.
Result<std::uint64_t> resource_id(const json* value) {
  if (!value || !value->is_number_unsigned()) return fail("expected a resource id");
  return value->get<std::uint64_t>();
}

// A channel arrives as an object whose __velmoraChannel member holds its id; any other shape is
// refused.
Result<std::uint64_t> channel_id(const json* value) {
  if (value && value->is_object())
    if (auto it = value->find("__velmoraChannel"); it != value->end() && it->is_number_unsigned())
      return it->get<std::uint64_t>();
  return fail("expected a channel");
}

// The page's time-out in milliseconds; anything but a positive number leaves the settings' own.
Result<std::optional<std::chrono::seconds>> timeout(const json* value) {
  if (!value || !value->is_number() || value->get<double>() <= 0) return std::nullopt;
  // Converts to whole seconds, rounding up, capped at 3.6e6 ms: 1500 gives 2 s, 1 gives 1 s, and
  // anything above an hour gives 3600 s.
  return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(value->get<double>(), 3.6e6) / 1000)));
}

// Absent or null gives no headers. Otherwise every member must be a string that passes
// valid_request_header, and the first bad one fails the whole call, naming it.
Result<std::vector<RequestHeader>> check_headers(const json* value) {
  std::vector<RequestHeader> headers;
  if (!value || value->is_null()) return headers;
  if (!value->is_object()) return fail("expected a map");
  for (const auto& [name, text] : value->items()) {
    // A non-string value is put in as empty only so the header can be built; the next line refuses
    // it.
    RequestHeader header{name, text.is_string() ? text.get<std::string>() : ""};
    if (!text.is_string() || !valid_request_header(header)) return fail("invalid header " + platform::json_text(name));
    headers.push_back(std::move(header));
  }
  return headers;
}

// Erasing an unknown handle is not an error, so closing twice succeeds.
Status close_resource(App&, UpdaterState& state, std::uint64_t handle) {
  std::lock_guard guard(state.lock);
  state.updates.erase(handle);
  return {};
}

Result<std::optional<UpdateFound>> check(App&, UpdaterState& state, std::optional<std::chrono::seconds> timeout,
                                         std::vector<RequestHeader> headers) {
  // Works on a copy, so the page's time-out and headers apply to this check only.
  UpdaterSettings settings = state.settings;
  // The time-out bounds the connection and a stalled transfer.
  if (timeout) {
    // std::min keeps the configured limit when the page asks for a longer one.
    settings.limits.connect_timeout = std::min(settings.limits.connect_timeout, *timeout);
    settings.limits.stall_timeout = std::min(settings.limits.stall_timeout, *timeout);
  }
  std::ranges::move(headers, std::back_inserter(settings.check_headers));
  // The network check runs without the lock, so a slow check does not hold up close or install.
  auto release = check_for_update(settings, state.current_version);
  if (!release) return fail(std::move(release.error()));
  if (!*release) return std::nullopt;
  std::lock_guard guard(state.lock);
  // Handles start at 1 and only increase, so a closed handle is not handed out again.
  const std::uint64_t handle = state.next_handle++;
  const Release& update = state.updates.emplace(handle, std::move(**release)).first->second;
  return UpdateFound{update.notes, state.current_version,
                     update.date.empty() ? std::nullopt : std::optional<std::string>(update.date), handle,
                     update.version};
}

Status install(App& app, UpdaterState& state, const std::string& window, std::uint64_t handle, std::uint64_t channel) {
  // Fails before any download when install_target holds an error.
  if (!state.install_target) return fail(state.install_target.error());
  Release release;
  {
    std::lock_guard guard(state.lock);
    auto it = state.updates.find(handle);
    if (it == state.updates.end()) return fail("resource id " + std::to_string(handle) + " is invalid");
    // The installing flag, set and cleared under the lock, keeps two installs from running at
    // once; a second call fails instead of waiting.
    if (state.installing) return fail("An update is already being installed.");
    state.installing = true;
    // The Release is copied so the download runs without the lock and a concurrent close of the
    // handle cannot affect it.
    release = it->second;
  }
  const Channel events(app.shell(), window, channel);
  std::uint64_t reported = 0;
  bool started = false;
  // Sends Started at most once and before any Progress, carrying the total length, or null when it
  // is unknown.
  auto start = [&](std::optional<std::uint64_t> total) {
    if (started) return;
    started = true;
    events.send(json{{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
  };
  auto progress = [&](const FetchProgress& step) {
    start(step.total);
    // Progress reports deltas: totals of 100 then 250 bytes send chunkLength 100 and then 150, and
    // a total that did not grow sends nothing.
    if (step.received <= reported) return;
    events.send(json{{"event", "Progress"}, {"data", {{"chunkLength", step.received - reported}}}});
    reported = step.received;
  };
  auto downloaded = [&] {
    // Makes sure Started comes before Finished even when no progress was reported.
    start(std::nullopt);
    events.send(json{{"event", "Finished"}});
  };
  auto installed = download_and_install(state.settings, release, *state.install_target, progress, downloaded);
  {
    // The flag is cleared after a failure too, so a later attempt can run.
    std::lock_guard guard(state.lock);
    state.installing = false;
  }
  if (!installed) return installed;
  // The new program takes over at the next start.
  app.shell().request_exit(0);
  return {};
}

}  // namespace

// Registers the three commands for the "main" page. The arguments come from the shared state, the
// calling window and the page's named values; the timeout and headers parsers themselves accept a
// missing value.
void register_updater_commands(CommandTable& table, std::shared_ptr<UpdaterState> state) {
  table.add(sent_from({"main"}, bind<&close_resource>("plugin:resources|close", Mode::Sync, given(state),
                                                      shell_arg("rid", &resource_id, "number"))));
  table.add(sent_from(
      {"main"},
      bind<&check>("plugin:updater|check", blocking(), given(state), shell_arg("timeout", &timeout, "number", true),
                   shell_arg("headers", &check_headers, "{ [name: string]: string }", true))));
  table.add(sent_from({"main"}, bind<&install>("plugin:updater|download_and_install", blocking(), given(state),
                                               window(), shell_arg("rid", &resource_id, "number"),
                                               shell_arg("onEvent", &channel_id, "ChannelReference"))));
}

}  // namespace velmora::updater
