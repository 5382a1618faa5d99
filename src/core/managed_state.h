#pragma once
// State shared by the commands and hooks of the windowed application, each behind its own lock.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/window_state.h"
#include "platform/poisonable_lock.h"

namespace velmora {

struct Transfers {
  std::mutex lock;
  std::vector<std::string> pending;  // scene-transfer tokens, oldest first
};

// The main window's last normal size, followed by the window-size store.
using WindowState = WindowSizeMemory;

// What the start-up window shows: "progress" 0..100, never lowered, and "message" or null.
struct StartupProgress {
  double progress = 0;
  std::optional<std::string> message;
};

struct Startup {
  PoisonableLock lock;
  StartupProgress progress;  // guarded by `lock`
  // Beside the lock, not under it: set once by "finish_startup" and read by the
  // window-event hook, both on the main thread.
  std::atomic<bool> finished = false;
};

}  // namespace velmora
