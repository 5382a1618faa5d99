#pragma once
// The desktop shell as the back end sees it: windows by label, events and progress
// channels to pages, window requests, dialogs and the exit request. The GTK/WebKitGTK
// shell and the headless shell both implement it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "shell/main_window.h"

namespace velmora::shell {

enum class WindowRequest {
  Show,
  Hide,
  Close,
  Minimize,
  Unminimize,
  Focus,
  ToggleMaximize,
  Fullscreen,
  Unfullscreen,
  StartDragging,  // moves the window with the pointer until its button is released
};

enum class DialogKind { Folder, OpenFile, SavePng };

struct DialogRequest {
  DialogKind kind = DialogKind::Folder;
  std::optional<std::string> owner;  // label of the window the dialog is modal to
  std::string title;
  std::string accept_label;    // empty: the toolkit's own
  std::string filter_name;     // e.g. "PNG (*.png)"; empty: no filter
  std::string filter_pattern;  // e.g. "*.png"
  std::string suggested_name;  // save dialogs only
};

// A chosen path, or none when the user cancelled; failures are the toolkit's text.
using DialogAnswer = Result<std::optional<std::string>>;

// The failure of a dialog that could not be opened at all (as opposed to failing later).
inline constexpr const char* dialog_unavailable_text = "no file dialog available";

class Shell {
 public:
  virtual ~Shell() = default;

  virtual bool has_window(const std::string& label) = 0;
  // Main thread only.
  virtual Status window_request(const std::string& label, WindowRequest request) = 0;
  // Main thread only: the page's zoom factor (1 = 100 %).
  virtual Status set_zoom(const std::string& label, double factor) = 0;
  // Any thread; delivered in call order to the window's page.
  virtual void emit(const std::string& label, const std::string& event, const std::string& payload_json) = 0;
  virtual void send_channel(const std::string& label, std::uint64_t channel, std::uint64_t index,
                            const std::string& message_json) = 0;
  // Any thread: ends the event loop with this exit code.
  virtual void request_exit(int code) = 0;
  // Any thread: runs the job on the main thread (in order).
  virtual void run_on_main(std::function<void()> job) = 0;
  // Main thread only: shows a modal dialog and waits for its answer.
  virtual DialogAnswer show_dialog(const DialogRequest& request) = 0;
  // Main thread only: the window's geometry and state, valid while the window exists; nothing
  // when there is no such window or the shell has no display.
  virtual std::unique_ptr<MainWindow> window_geometry(const std::string& label) = 0;
};

}  // namespace velmora::shell
