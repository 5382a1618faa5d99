#pragma once
// Blender's download pages, opened in the user's browser.
#include <string>

#include "platform/result.h"

namespace velmora::export_tools {

inline constexpr const char* download_failed_text = "Could not open the official Blender website.";

// The general download page, or the page of 4.5 LTS, the last line with the COLLADA exporter.
std::string blender_download_address(bool collada);

// In QA mode the address is appended as one line to the QA folder's opened-links file instead
// (`platform::open_in_default_browser`).
Status open_blender_download_page(bool collada);

}  // namespace velmora::export_tools
