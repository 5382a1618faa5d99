#pragma once
// Scenes handed over by the browser studio: links queue their tokens in `Transfers`, the front-end
// receives the oldest one (fetched once from the studio service) and acknowledges it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/managed_state.h"
#include "platform/result.h"

namespace velmora::online {

inline constexpr const char* scene_transfer_event = "velmora://scene-transfer";
inline constexpr const char* invalid_scene_link_text = "Invalid scene link.";
inline constexpr const char* scene_transfer_busy_text = "Scene transfer is busy.";
inline constexpr const char* scene_not_requested_text = "This scene was not requested by the browser.";
inline constexpr std::size_t pending_transfer_limit = 8;

// Queues the token of every valid link (at most 8, no repeats); anything else is dropped.
void queue_scene_links(core::Transfers& transfers, const std::vector<std::string>& links);

// The oldest pending token, or nothing.
std::optional<std::string> pending_scene_transfer(core::Transfers& transfers);

// Drops `token` when it is the oldest pending one, and its received scene.
void acknowledge_scene_transfer(core::Transfers& transfers, std::string_view token);

using ConsumeHandoff = std::function<Result<nlohmann::json>(const std::string& token)>;

// Receives the oldest pending token's scene: fetched once through `consume`, then the recorded
// outcome for every repeat until the token is acknowledged. The token's form is checked by the
// caller.
Result<nlohmann::json> receive_scene_transfer(core::Transfers& transfers, const std::string& token,
                                              const ConsumeHandoff& consume);

// POSTs {"token"} to the studio service's hand-off consume address on `server` (host[:port]).
Result<nlohmann::json> consume_scene_handoff(std::string_view server, const std::string& token);

}  // namespace velmora::online
