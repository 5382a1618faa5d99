#include "shell/gtk_main_window.h"

#include <algorithm>
#include <cmath>

namespace velmora::shell {
namespace {

// GTK sizes and positions are in logical pixels; the store works in physical ones, which are
// the logical ones times the window's (whole-number) scale factor.
class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(GTK_WINDOW(g_object_ref(window))) {}
  ~GtkMainWindow() override { g_object_unref(window_); }
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  Result<bool> is_minimized() override { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }
  Result<bool> is_maximized() override { return gtk_window_is_maximized(window_) != FALSE; }
  Result<bool> is_fullscreen() override { return (state() & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
  Result<double> scale_factor() override { return static_cast<double>(scale()); }

  Result<PhysicalSize> inner_size() override {
    // The content size without client-side decorations; before the first show, the size the
    // window will be shown with.
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return PhysicalSize{width * scale(), height * scale()};
  }

  Result<PhysicalSize> outer_size() override {
    GdkWindow* gdk = gdk_window();
    if (!gdk || !gtk_widget_get_mapped(widget())) return inner_size();  // no frame yet
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{frame.width * scale(), frame.height * scale()};
  }

  Result<std::optional<MonitorArea>> monitor_work_area() override {
    GdkDisplay* display = gtk_widget_get_display(widget());
    if (!display) return fail("the window has no display");
    GdkMonitor* monitor = nullptr;
    // A window not shown yet is on no monitor: it will come up on the primary one.
    if (GdkWindow* gdk = gdk_window(); gdk && gtk_widget_get_mapped(widget()))
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<MonitorArea>();
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int s = scale();
    return std::optional<MonitorArea>(MonitorArea{area.x * s, area.y * s, area.width * s, area.height * s});
  }

  Status set_inner_size(double logical_width, double logical_height) override {
    if (!std::isfinite(logical_width) || !std::isfinite(logical_height)) return fail("the window size is not a number");
    // The window's minimum size still applies.
    gtk_window_resize(window_, std::max(1, static_cast<int>(std::lround(logical_width))),
                      std::max(1, static_cast<int>(std::lround(logical_height))));
    return {};
  }

  Status set_position(PhysicalPosition position) override {
    const int s = scale();
    gtk_window_move(window_, position.x / s, position.y / s);
    return {};
  }

  Status maximize() override {
    gtk_window_maximize(window_);
    return {};
  }

 private:
  GtkWidget* widget() const { return GTK_WIDGET(window_); }
  GdkWindow* gdk_window() const { return gtk_widget_get_window(widget()); }
  int scale() const { return std::max(1, gtk_widget_get_scale_factor(widget())); }
  GdkWindowState state() const {
    GdkWindow* gdk = gdk_window();
    return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  }

  GtkWindow* window_;
};

}  // namespace

std::unique_ptr<MainWindow> gtk_main_window(GtkWindow* window) { return std::make_unique<GtkMainWindow>(window); }

}  // namespace velmora::shell
