#include "platform/gtk/screen_gtk.hpp"

#include <gtk/gtk.h>

#include <cstdint>

namespace bw::platform {
namespace {

// GDK gives monitors in logical pixels. On X11 the model is the output's name
// ("HDMI-1"), which is what names a monitor to a user there.
Monitor describe(GdkMonitor* m, bool primary) {
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  int s = gdk_monitor_get_scale_factor(m);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(m); model && *model) out.name = model;
  out.position = {geometry.x * s, geometry.y * s};
  out.size = {static_cast<std::uint32_t>(geometry.width * s), static_cast<std::uint32_t>(geometry.height * s)};
  out.work_position = {work.x * s, work.y * s};
  out.work_size = {static_cast<std::uint32_t>(work.width * s), static_cast<std::uint32_t>(work.height * s)};
  out.scale_factor = s;
  out.primary = primary;
  return out;
}

}  // namespace

Result<std::vector<Monitor>> GtkScreen::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Monitor> out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    out.push_back(describe(m, m == primary));
  }
  return out;
}

Result<CursorPosition> GtkScreen::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  double s = m ? gdk_monitor_get_scale_factor(m) : 1.0;
  return CursorPosition{x * s, y * s};
}

}  // namespace bw::platform
