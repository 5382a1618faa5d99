#include "commands/channel.h"

#include <nlohmann/json.hpp>

namespace velmora {

void Channel::send(const nlohmann::json& message) const {
    // The index lets the page put messages back in order whatever thread sent them.
    shell_->send_channel(label_, id_, next_->fetch_add(1),
                         message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace velmora
