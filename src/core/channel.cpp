#include "core/channel.h"

#include <nlohmann/json.hpp>
#include "platform/json_text.h"

namespace velmora::core {

void Channel::send(const nlohmann::json& message) const {
  // The index lets the page put messages back in order whatever thread sent them.
  send_text(platform::json_text(message));
}

void Channel::send_text(std::string message) const {
  shell_->send_channel(label_, id_, next_->fetch_add(1), std::move(message));
}

}  // namespace velmora::core
