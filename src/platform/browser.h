#pragma once
// Opens a web page in the user's default browser, as the desktop's URI handlers choose it.
#include <string>

namespace velmora::platform {

// Hands the address to the default handler of its scheme as one URI (never through a shell);
// false when no handler takes it. Does not wait for the browser.
bool open_in_default_browser(const std::string& uri);

}  // namespace velmora::platform
