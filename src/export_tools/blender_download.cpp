#include "export_tools/blender_download.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

#include "platform/data_dir.h"

namespace velmora {

std::string blender_download_address(bool collada) {
  return collada ? "https://www.blender.org/download/lts/4-5/" : "https://www.blender.org/download/";
}

Status open_blender_download_page(bool collada) {
  const std::string address = blender_download_address(collada);
  if (std::getenv("VELMORA_QA_DATA_DIR") != nullptr) {
    auto folder = resolve_data_dir();
    if (!folder) return fail(download_failed_text);
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    std::ofstream links(*folder / qa_opened_links_file, std::ios::app | std::ios::binary);
    links << address << '\n';
    if (!links.flush()) return fail(download_failed_text);
    return {};
  }
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (!opened) return fail(download_failed_text);
  return {};
}

}  // namespace velmora
