/*
 * Picks one of two download pages depending on whether COLLADA is needed, opens it in the default
 * browser, and turns a refusal into download_failed_text.
 */
#include "export_tools/blender_download.h"

#include "platform/browser.h"

namespace velmora::export_tools {

std::string blender_download_address(bool collada) {
  return collada ? "https://www.blender.org/download/lts/4-5/" : "https://www.blender.org/download/";
}

Status open_blender_download_page(bool collada) {
  if (!platform::open_in_default_browser(blender_download_address(collada))) return fail(download_failed_text);
  return {};
}

}  // namespace velmora::export_tools
