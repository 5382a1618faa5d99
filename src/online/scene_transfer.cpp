/*
 * Keeps the scene-transfer queue in core::Transfers behind three locks: receive_lock serialises
 * receives, received_lock guards the recorded outcome, and queue_lock guards the pending tokens.
 * Where both received_lock and queue_lock are held, received_lock is always taken first. Links add
 * tokens at the back; the front-end reads the front token, receives it once through the consume
 * callback and acknowledges it, which pops the front and drops the recorded outcome. When a lock
 * is poisoned, a call skips its change to shared state or reports the transfer busy.
 */
#include "online/scene_transfer.h"

#include <algorithm>

#include "net/http_client.h"
#include "online/scene_link.h"
#include "online/stats.h"
#include "platform/json_text.h"

namespace velmora::online {

using core::ReceivedScene;
using core::Transfers;
using net::post_json;
using platform::PoisonableLock;

namespace {

constexpr const char* invalid_scene_text = "The server returned an invalid scene.";

bool is_oldest(const std::vector<std::string>& pending, std::string_view token) {
  return !pending.empty() && pending.front() == token;
}

}  // namespace

void queue_scene_links(Transfers& transfers, const std::vector<std::string>& links) {
  PoisonableLock::Guard guard(transfers.queue_lock);
  if (guard.poisoned()) return;
  for (const auto& link : links) {
    auto token = scene_link_token(link);
    // Invalid links are dropped, and once eight tokens wait, every further link is dropped too.
    if (!token || transfers.pending.size() >= pending_transfer_limit) continue;
    // A token already queued is not added again, so the same link sent twice queues once.
    if (std::find(transfers.pending.begin(), transfers.pending.end(), *token) != transfers.pending.end()) continue;
    transfers.pending.push_back(std::move(*token));
  }
}

std::optional<std::string> pending_scene_transfer(Transfers& transfers) {
  PoisonableLock::Guard guard(transfers.queue_lock);
  if (guard.poisoned() || transfers.pending.empty()) return std::nullopt;
  // The token is copied out, so the caller keeps no reference into the vector after the lock is
  // released.
  return transfers.pending.front();
}

void acknowledge_scene_transfer(Transfers& transfers, std::string_view token) {
  PoisonableLock::Guard received(transfers.received_lock);
  if (received.poisoned()) return;
  {
    PoisonableLock::Guard queue(transfers.queue_lock);
    if (queue.poisoned()) return;
    // Only the front token pops; acknowledging a later token leaves the queue as it is.
    if (is_oldest(transfers.pending, token)) transfers.pending.erase(transfers.pending.begin());
  }
  if (transfers.received && transfers.received->token == token) transfers.received.reset();
}

Result<nlohmann::json> receive_scene_transfer(Transfers& transfers, const std::string& token,
                                              const ConsumeHandoff& consume) {
  PoisonableLock::Guard receiving(transfers.receive_lock);
  if (receiving.poisoned()) return fail(scene_transfer_busy_text);
  {
    PoisonableLock::Guard received(transfers.received_lock);
    if (received.poisoned()) return fail(scene_transfer_busy_text);
    // A repeat receive of the recorded token answers the same outcome without another request.
    if (transfers.received && transfers.received->token == token) return transfers.received->outcome;
    PoisonableLock::Guard queue(transfers.queue_lock);
    if (queue.poisoned()) return fail(scene_transfer_busy_text);
    // Only the oldest pending token may be fetched; any other is refused.
    if (!is_oldest(transfers.pending, token)) return fail(scene_not_requested_text);
  }
  // consume runs while only receive_lock is held, so queueing and acknowledging can proceed during
  // the request, while a second receive waits.
  auto outcome = consume(token);
  {
    // Acknowledged while the request ran: the outcome is answered but not kept, so it cannot
    // outlive the token.
    PoisonableLock::Guard received(transfers.received_lock);
    if (received.poisoned()) return outcome;
    PoisonableLock::Guard queue(transfers.queue_lock);
    // The outcome is recorded only if the token is still the front one, which keeps an
    // acknowledged token from being recorded again.
    if (!queue.poisoned() && is_oldest(transfers.pending, token)) transfers.received = ReceivedScene{token, outcome};
  }
  return outcome;
}

Result<nlohmann::json> consume_scene_handoff(std::string_view server, const std::string& token) {
  // json_text quotes the token, giving a body like {"token":"<64 hex>"}.
  const std::string body = "{\"token\":" + platform::json_text(token) + "}";
  auto answer = post_json("https://" + std::string(server) + "/velmora/studio-api/handoff/consume", body);
  if (!answer) return fail(std::move(answer.error()));
  auto value = parse_one_json_value(*answer);
  if (!value) return fail(invalid_scene_text);
  return std::move(*value);
}

}  // namespace velmora::online
