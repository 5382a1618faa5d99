/*
 * Builds the fixed shell configuration for the windowed program. It defines a non-resizable,
 * borderless, transparent start-up window and a hidden, resizable main window with a minimum size.
 * It also sets a content security policy extended with the embedded pages' digests, and gives each
 * shell command the set of windows allowed to send it. The file table passed in becomes the
 * configuration's page source.
 */
#include "app/app_config.h"

#include <set>
#include <string>

#include "app/commands.h"
#include "core/app_version.h"
#include "file_table/embedded_file_table.h"

namespace velmora::app {

using core::app_version;
using file_table::embedded_csp_digests;

shell::ShellConfig app_context(std::shared_ptr<const shell::FileTable> files) {
  shell::ShellConfig config;
  config.identifier = app_identifier;
  config.product_name = "Velmora";
  config.version = app_version;

  shell::WindowConfig startup;
  startup.label = "startup";
  startup.page = "startup.html";
  startup.title = "Velmora";
  startup.width = 440;
  startup.height = 390;
  startup.resizable = false;
  startup.decorations = false;
  startup.transparent = true;

  shell::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Velmora";
  main.width = 1280;
  main.height = 800;
  main.min_width = 480;
  main.min_height = 340;
  main.visible = false;  // shown when start-up hands over
  main.decorations = false;
  main.background = shell::Rgba{16, 16, 20, 255};
  config.windows = {startup, main};

  config.content_security_policy =
      "default-src 'self'; connect-src 'self' ipc: ipc://localhost data: blob:; img-src 'self' data: blob:; "
      "frame-src 'none'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:; object-src 'none'; "
      "script-src 'self'";
  // Each digest is appended after a space, and `script-src 'self'` is the policy's last directive,
  // so every digest extends the script sources.
  for (const auto& digest : embedded_csp_digests()) config.content_security_policy += " " + digest;

  // The command's window list becomes a set, so a window named twice is kept once.
  for (const auto& command : shell_commands().commands())
    config.permissions[std::string(command.name)] =
        std::set<std::string>(command.windows.begin(), command.windows.end());

  config.files = std::move(files);
  return config;
}

}  // namespace velmora::app
