#pragma once
// State shared by the commands and hooks of the windowed application, each behind its own lock.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/window_state.h"
#include "platform/poisonable_lock.h"
#include "platform/result.h"

namespace velmora::core {

// The outcome of one scene hand-off: the parked document, or the error text it ended with.
struct ReceivedScene {
  std::string token;
  Result<nlohmann::json> outcome;
};

// Scene transfers by link. Receives are serialised by their own lock, held across the network
// request; the received scene and the queue have short locks of their own (in that order), so an
// acknowledgement or a new link never waits on the network.
struct Transfers {
  platform::PoisonableLock receive_lock;
  platform::PoisonableLock received_lock;
  std::optional<ReceivedScene> received;  // guarded by received_lock
  platform::PoisonableLock queue_lock;
  std::vector<std::string> pending;  // guarded by queue_lock: tokens, oldest first, at most 8
};

// The main window's last normal size, followed by the window-size store.
using WindowState = WindowSizeMemory;

// What the start-up window shows: "progress" 0..100, never lowered, and "message" or null.
struct StartupProgress {
  double progress = 0;
  std::optional<std::string> message;
};

struct Startup {
  platform::PoisonableLock lock;
  StartupProgress progress;  // guarded by `lock`
  // Beside the lock, not under it: set once by "finish_startup" and read by the
  // window-event hook, both on the main thread.
  std::atomic<bool> finished = false;
  // Work that must not compete with the first screen: run once by "finish_startup" right after
  // the main window is shown. Main thread only.
  std::vector<std::function<void()>> after_handover;
};

}  // namespace velmora::core
