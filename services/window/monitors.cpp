/*
 * Turns monitor records into JSON and picks one from a list: by its primary mark, by a point, or
 * by the largest overlap with a rectangle. The pickers return a copy or nothing, and the optional
 * overload of monitor_json turns nothing into null, so a pick can be passed straight to it.
 */
#include "services/window/monitors.hpp"

#include <algorithm>
#include <cstdint>

namespace bw::services::window {
namespace {

Json size_json(platform::PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json position_json(platform::PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }

// Length shared by the spans a0 to a1 and b0 to b1. For 1800..2600 and 0..1920 it is 1920 - 1800 =
// 120. Spans that do not meet give 0; without that floor, two negative lengths would multiply into
// a positive area in monitor_holding.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

Json monitor_json(const platform::Monitor& m) {
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"size", size_json(m.size)},
              {"position", position_json(m.position)},
              {"workArea", Json{{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
              {"scaleFactor", m.scale_factor}};
}

Json monitor_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

std::optional<platform::Monitor> primary_monitor(std::span<const platform::Monitor> monitors) {
  if (monitors.empty()) return std::nullopt;
  auto it = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  return it != monitors.end() ? *it : monitors.front();
}

std::optional<platform::Monitor> monitor_at(std::span<const platform::Monitor> monitors, double x,
                                            double y) {
  for (const platform::Monitor& m : monitors) {
    const double left = m.position.x, top = m.position.y;
    // Left and top edges belong to the monitor, right and bottom edges do not. With two monitors
    // 1920 wide side by side from 0, x = 1920 falls on the second only.
    if (x >= left && y >= top && x < left + m.size.width && y < top + m.size.height) return m;
  }
  return std::nullopt;
}

std::optional<platform::Monitor> monitor_holding(std::span<const platform::Monitor> monitors,
                                                 platform::PhysicalPosition position,
                                                 platform::PhysicalSize size) {
  std::optional<platform::Monitor> best;
  std::int64_t best_area = 0;
  for (const platform::Monitor& m : monitors) {
    // The far edges are summed in 64 bits, so a position near the 32-bit limit does not overflow.
    std::int64_t w = overlap(position.x, std::int64_t{position.x} + size.width, m.position.x,
                             std::int64_t{m.position.x} + m.size.width);
    std::int64_t h = overlap(position.y, std::int64_t{position.y} + size.height, m.position.y,
                             std::int64_t{m.position.y} + m.size.height);
    // Strictly greater, so the earlier monitor wins a tie, and a rectangle with no area on any
    // monitor, such as an empty one, leaves the result empty.
    if (w * h > best_area) {
      best_area = w * h;
      best = m;
    }
  }
  return best;
}

}  // namespace bw::services::window
