/*
 * Picks the scheme's links out of a list of arguments and passes each non-empty batch to every
 * registered listener. Listeners are added under the mutex and copied out of it before any of them
 * runs.
 */
#include "core/link_handler.h"

#include <cctype>

namespace velmora::core {

// The scheme is matched case-insensitively. At least one character must follow the colon, so
// "velmora:" alone is not a link.
bool is_scheme_link(const std::string& arg) {
  const std::string prefix = std::string(link_scheme) + ":";
  if (arg.size() <= prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(arg[i])) != prefix[i]) return false;
  return true;
}

void LinkHandler::listen(std::function<void(const std::vector<std::string>& links)> listener) {
  std::lock_guard guard(lock_);
  listeners_.push_back(std::move(listener));
}

std::size_t LinkHandler::deliver_links(const std::vector<std::string>& args) {
  std::vector<std::function<void(const std::vector<std::string>&)>> listeners;
  {
    std::lock_guard guard(lock_);
    // Listeners run on this copy, outside the lock. A listener that calls listen therefore does
    // not deadlock, and a listener it adds only sees later deliveries.
    listeners = listeners_;
  }
  std::vector<std::string> links;
  for (const auto& arg : args)
    if (is_scheme_link(arg)) links.push_back(arg);
  if (!links.empty())
    for (const auto& listener : listeners) listener(links);
  return links.size();
}

}  // namespace velmora::core
