#pragma once
// Monitor records as pages receive them, and the rules that pick a monitor.
// Pure functions over the platform's monitor list, in physical pixels.
#include <optional>
#include <span>

#include "base/json.hpp"
#include "platform/window.hpp"

namespace bw::services::window {

// {name, size, position, workArea: {position, size}, scaleFactor}
[[nodiscard]] Json monitor_json(const platform::Monitor& monitor);
// The monitor record, or null.
[[nodiscard]] Json monitor_json(const std::optional<platform::Monitor>& monitor);

// The monitor marked primary, else the first one; none when the list is empty.
[[nodiscard]] std::optional<platform::Monitor> primary_monitor(std::span<const platform::Monitor> monitors);

// The first monitor whose area contains the point.
[[nodiscard]] std::optional<platform::Monitor> monitor_at(std::span<const platform::Monitor> monitors,
                                                          double x, double y);

// The monitor that holds the largest part of the rectangle; none when the
// rectangle lies on no monitor.
[[nodiscard]] std::optional<platform::Monitor> monitor_holding(std::span<const platform::Monitor> monitors,
                                                               platform::PhysicalPosition position,
                                                               platform::PhysicalSize size);

}  // namespace bw::services::window
