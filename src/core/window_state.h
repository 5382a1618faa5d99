#pragma once
// The main window's remembered size: followed on resize, written to "window-size.json" when the
// window is asked to close, restored (fitted and centred in the monitor's work area) at start.
// The rules are free functions over plain records; the shell answers through `MainWindow`
// (shell/main_window.h).
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/data_dir.h"
#include "platform/result.h"
#include "records/settings_records.h"
#include "shell/main_window.h"

namespace velmora::core {

using records::WindowSize;

// The smallest size a resize may record (one below the window's minimum of 480 x 340) and the
// smallest size a restore applies.
inline constexpr double smallest_recorded_width = 479, smallest_recorded_height = 339;
inline constexpr double minimum_width = 480, minimum_height = 340;

// Pixel conversions need a positive, finite, normal factor.
bool usable_scale_factor(double scale_factor);

// The record a resize to `inner` (physical pixels) leaves, or nothing when it is too small to keep.
std::optional<WindowSize> size_after_resize(shell::PhysicalSize inner, double scale_factor);

// The logical size a restore applies: at least the minimum, at most the work area.
WindowSize fit_to_work_area(const WindowSize& saved, const shell::MonitorArea& work_area, double scale_factor);

// Top-left corner that centres a window of `outer` physical size in the work area; a window
// larger than the area sits at its top-left corner.
shell::PhysicalPosition centred_position(const shell::MonitorArea& work_area, shell::PhysicalSize outer);

// <data folder>/window-size.json, or nothing when the data folder cannot be resolved.
std::optional<std::filesystem::path> window_size_path(
    const platform::EnvironmentLookup& environment = platform::process_environment());

// A missing, unreadable or damaged file reads as no record.
std::optional<WindowSize> read_window_size_file(const std::filesystem::path& file);

// Written in place (created or truncated), compact JSON; parent folders are created.
Status write_window_size_file(const std::filesystem::path& file, const WindowSize& size);

// The managed state: the last accepted normal size, shared by the event and setup hooks.
class WindowSizeMemory {
 public:
  std::optional<WindowSize> get() const;
  void set(const WindowSize& size);

 private:
  mutable std::mutex lock_;
  std::optional<WindowSize> last_;
};

// The three calls the shell makes for the window labelled "main" (other windows take no part).
// On a resize: keeps the new normal size; ignored while minimized, maximized or fullscreen.
void remember_resize(WindowSizeMemory& memory, shell::MainWindow& window, shell::PhysicalSize new_inner_size);
// On a close request: writes the remembered size with the current maximized state. Never fails.
void store_on_close(const WindowSizeMemory& memory, shell::MainWindow& window,
                    const std::optional<std::filesystem::path>& file);
// At start, while the window is hidden: restores size, centres, maximizes. Shell failures fail it.
Status restore_window_size(WindowSizeMemory& memory, shell::MainWindow& window,
                           const std::optional<std::filesystem::path>& file);

}  // namespace velmora::core
