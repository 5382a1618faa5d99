#include "core/channel.h"

#include <nlohmann/json.hpp>
#include "platform/json_text.h"

namespace velmora {

void Channel::send(const nlohmann::json& message) const {
  // The index lets the page put messages back in order whatever thread sent them.
  shell_->send_channel(label_, id_, next_->fetch_add(1), platform::json_text(message));
}

}  // namespace velmora
