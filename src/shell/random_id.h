#pragma once
// Ids that a page cannot guess, for buffers handed between the page and the shell.
#include <string>

namespace velmora::shell {

// 32 hex digits from the system's random source; empty when it fails.
std::string unguessable_id();

}  // namespace velmora::shell
