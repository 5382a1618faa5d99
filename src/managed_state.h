#pragma once
// State shared by the commands and hooks of the windowed application, each behind its own lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Transfers {
    std::mutex lock;
    std::vector<std::string> pending;  // scene-transfer tokens, oldest first
};

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
};

struct WindowState {
    std::mutex lock;
    std::optional<WindowSize> last;
};

struct StartupProgress {
    double progress = 0;
    std::optional<std::string> message;
};

struct Startup {
    std::mutex lock;
    StartupProgress progress;
    // Beside the lock, not under it: written by "finish_startup" and read by the
    // window-event hook, both on the main thread.
    bool finished = false;
};

}  // namespace velmora
