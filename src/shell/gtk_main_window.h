#pragma once
// The window-size store's view of a GTK toplevel window (shell-internal).
#include <gtk/gtk.h>

#include <memory>

#include "shell/main_window.h"

namespace velmora::shell {

// Keeps a reference to the window; use it on the main thread.
std::unique_ptr<MainWindow> gtk_main_window(GtkWindow* window);

}  // namespace velmora::shell
