#pragma once
// Opens a web page in the user's default browser, as the desktop's URI handlers choose it.
#include <string>

namespace velmora::platform {

// The QA folder's file of the pages that would have opened, one address a line.
inline constexpr const char* qa_opened_links_file = "qa-opened-links.txt";

// Hands the address to the default handler of its scheme as one URI (never through a shell);
// false when no handler takes it. Does not wait for the browser. In QA mode no browser starts:
// the address is appended to the QA folder's opened-links file (false when it cannot be).
bool open_in_default_browser(const std::string& uri);

}  // namespace velmora::platform
