#pragma once
// What the shell answers about a window and does to it, in the terms of the window-size store:
// physical pixels for sizes and positions, logical pixels for the size it is asked to apply.
#include <optional>

#include "platform/result.h"

namespace velmora::shell {

struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// A monitor's area without the desktop's reserved bars, in physical pixels.
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Every call may fail.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<std::optional<MonitorArea>> monitor_work_area() = 0;
  virtual Status set_inner_size(double logical_width, double logical_height) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status maximize() = 0;
};

}  // namespace velmora::shell
