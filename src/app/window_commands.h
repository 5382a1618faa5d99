#pragma once
// The commands a page sends about its own window and web view: the title bar's minimize,
// maximize, close, fullscreen and dragging, the page's zoom, and event listener ids.
#include "core/command_table.h"

namespace velmora::app {

void register_window_commands(core::CommandTable& table);

}  // namespace velmora::app
