#include "platform/browser.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

#include "platform/data_dir.h"

namespace velmora::platform {
namespace {

bool record_qa_link(const std::string& uri) {
  auto folder = resolve_data_dir();
  if (!folder) return false;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  std::ofstream links(*folder / qa_opened_links_file, std::ios::app | std::ios::binary);
  links << uri << '\n';
  return static_cast<bool>(links.flush());
}

}  // namespace

bool open_in_default_browser(const std::string& uri) {
  // Tests drive the program in QA mode and must never start a real browser.
  if (std::getenv("VELMORA_QA_DATA_DIR") != nullptr) return record_qa_link(uri);
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched == TRUE;
}

}  // namespace velmora::platform
