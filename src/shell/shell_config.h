#pragma once
// What the windowed shell is started with: windows, page policy, shell-command
// permissions and the table of page files.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/result.h"
#include "shell/call.h"
#include "shell/file_table.h"
#include "shell/shell.h"

namespace velmora::shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label;
  std::string page;  // path under app://localhost/
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  std::optional<Rgba> background;
};

struct ShellConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;  // created in this order
  std::string content_security_policy;
  // Shell command ("plugin:...") -> labels of the windows that may send it.
  std::map<std::string, std::set<std::string>> permissions;
  std::shared_ptr<const FileTable> files;
};

bool shell_command_allowed(const ShellConfig& config, const std::string& command, const std::string& label);
std::string shell_command_refused_text(const std::string& command, const std::string& label);

enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Resized;
  int width = 0, height = 0;  // Resized: the new inner size in physical pixels
  int x = 0, y = 0;           // Moved
  bool maximized = false;
};

struct ShellHooks {
  InvokeHandler invoke;                 // main thread
  std::function<Status(Shell&)> setup;  // after the windows exist
  std::function<void(Shell&, const std::string&, const WindowEvent&)> window_event;
  std::function<void(Shell&)> started;  // the shell is ready (before windows)
};

struct RunOptions {
  bool qa_mode = false;     // allows WebKit automation
  bool automation = false;  // started by a WebDriver: pages are controlled by automation
  // Page storage items (key, value) that the program's pages find before their scripts run when
  // their storage has no such key yet.
  std::vector<std::pair<std::string, std::string>> storage_defaults;
};

// Runs the GTK/WebKitGTK shell until its event loop ends; gives back the exit code,
// or the cause when the shell cannot be built.
Result<int> run_gtk_shell(const ShellConfig& config, ShellHooks hooks, RunOptions options);

}  // namespace velmora::shell
