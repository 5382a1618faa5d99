#include "platform/browser.h"

#include <gio/gio.h>

namespace velmora::platform {

bool open_in_default_browser(const std::string& uri) {
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched == TRUE;
}

}  // namespace velmora::platform
