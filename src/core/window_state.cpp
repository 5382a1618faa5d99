/*
 * Converts the main window's size between physical pixels and logical units, keeps the last normal
 * size in a mutex-guarded memory, and moves that size to and from a JSON file. Resize events pass
 * through remember_resize, which filters on window state and size before setting the memory.
 * store_on_close writes the memory to the file. restore_window_size reads the file at start, fits
 * and centres the window, then seeds the memory with the size it applied, so a close with no
 * resize still writes a record.
 */
#include "core/window_state.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "records/record_io.h"

namespace velmora::core {

using platform::EnvironmentLookup;
using platform::resolve_data_dir;
using shell::MainWindow;
using shell::MonitorArea;
using shell::PhysicalPosition;
using shell::PhysicalSize;

// isnormal rejects zero, subnormal, infinite and NaN factors; the comparison rejects negative
// ones.
bool usable_scale_factor(double scale_factor) { return std::isnormal(scale_factor) && scale_factor > 0; }

std::optional<WindowSize> size_after_resize(PhysicalSize inner, double scale_factor) {
  if (!usable_scale_factor(scale_factor)) return std::nullopt;
  // For example, an inner size of 1920 x 1080 at scale 1.5 gives a logical size of 1280 x 720.
  const double width = inner.width / scale_factor, height = inner.height / scale_factor;
  // Too-small sizes are dropped, not clamped, so the memory keeps its previous record.
  if (width < smallest_recorded_width || height < smallest_recorded_height) return std::nullopt;
  return WindowSize{width, height, false};
}

WindowSize fit_to_work_area(const WindowSize& saved, const MonitorArea& work_area, double scale_factor) {
  // The minimum is applied first and the work area last, so a work area smaller than the minimum
  // wins. At scale 2, a saved width of 2000 in a 2560-pixel area becomes 1280, and a saved width
  // of 300 becomes 480.
  return WindowSize{std::min(std::max(saved.width, minimum_width), work_area.width / scale_factor),
                    std::min(std::max(saved.height, minimum_height), work_area.height / scale_factor), saved.maximized};
}

PhysicalPosition centred_position(const MonitorArea& work_area, PhysicalSize outer) {
  const auto half_gap = [](int area, int window) {
    // The subtraction is done in long long so it cannot overflow. A window larger than the area
    // gives a negative gap, which is clamped to 0; an area of 1920 with a window of 1000 gives
    // 460.
    return static_cast<int>(std::max<long long>(0, (static_cast<long long>(area) - window) / 2));
  };
  return {work_area.x + half_gap(work_area.width, outer.width), work_area.y + half_gap(work_area.height, outer.height)};
}

std::optional<std::filesystem::path> window_size_path(const EnvironmentLookup& environment) {
  auto folder = resolve_data_dir(environment);
  if (!folder) return std::nullopt;
  return *folder / "window-size.json";
}

std::optional<WindowSize> read_window_size_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing file fails here.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Only a hard read error is checked here; text that fails to parse below also reads as no
  // record.
  if (in.bad()) return std::nullopt;
  auto size = records::read_text<WindowSize>(text.str());
  if (!size) return std::nullopt;
  return *size;
}

Status write_window_size_file(const std::filesystem::path& file, const WindowSize& size) {
  auto text = records::write_text(size);
  if (!text) return fail(text.error());
  // Errors from creating the folder are ignored, because the open below reports the failure
  // itself.
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return fail(fmt::format("cannot open {}", file.string()));
  out << *text;
  if (!out.flush()) return fail(fmt::format("cannot write {}", file.string()));
  return {};
}

std::optional<WindowSize> WindowSizeMemory::get() const {
  std::lock_guard guard(lock_);
  return last_;
}

void WindowSizeMemory::set(const WindowSize& size) {
  std::lock_guard guard(lock_);
  last_ = size;
}

void remember_resize(WindowSizeMemory& memory, MainWindow& window, PhysicalSize new_inner_size) {
  // A maximized, minimized or fullscreen window keeps the size it returns to.
  for (auto query : {&MainWindow::is_minimized, &MainWindow::is_maximized, &MainWindow::is_fullscreen}) {
    auto answer = (window.*query)();
    // A query that fails also skips recording, the same as a window in one of these states.
    if (!answer || *answer) return;
  }
  auto scale = window.scale_factor();
  if (!scale) return;
  if (auto size = size_after_resize(new_inner_size, *scale)) memory.set(*size);
}

void store_on_close(const WindowSizeMemory& memory, MainWindow& window,
                    const std::optional<std::filesystem::path>& file) {
  auto size = memory.get();
  if (!size || !file) return;
  // The maximized flag comes from the window at close time. If the query fails, the remembered
  // flag stays as it was.
  if (auto maximized = window.is_maximized()) size->maximized = *maximized;
  (void)write_window_size_file(*file, *size);  // the close goes on whatever happens here
}

Status restore_window_size(WindowSizeMemory& memory, MainWindow& window,
                           const std::optional<std::filesystem::path>& file) {
  // With no path, or a file that reads as no record, the window's current inner size (converted to
  // logical units) is used instead.
  std::optional<WindowSize> saved = file ? read_window_size_file(*file) : std::nullopt;
  auto scale = window.scale_factor();
  if (!scale) return fail(scale.error());
  auto inner = window.inner_size();
  if (!inner) return fail(inner.error());
  // This check comes after both queries, so their errors are reported first.
  if (!usable_scale_factor(*scale)) return fail(fmt::format("The window reports an unusable scale factor: {}", *scale));
  WindowSize size = saved ? *saved : WindowSize{inner->width / *scale, inner->height / *scale, false};

  auto monitor = window.monitor_work_area();
  if (!monitor) return fail(monitor.error());
  // A monitor query that succeeds but reports no area skips fitting and centring; the size is then
  // remembered exactly as read.
  if (*monitor) {
    const MonitorArea& area = **monitor;
    size = fit_to_work_area(size, area, *scale);
    if (auto resized = window.set_inner_size(size.width, size.height); !resized) return resized;
    // The outer size is read after the resize, so centring uses the new size.
    auto outer = window.outer_size();
    if (!outer) return fail(outer.error());
    if (auto moved = window.set_position(centred_position(area, *outer)); !moved) return moved;
  }
  // The memory is set before maximizing, so it holds the normal size even if the maximize below
  // fails.
  memory.set(size);
  if (size.maximized)
    if (auto maximized = window.maximize(); !maximized) return maximized;
  return {};
}

}  // namespace velmora::core
