#pragma once
// The displays on GTK: the monitors and the pointer's position, in physical
// pixels.
#include <vector>

#include "platform/window.hpp"

namespace bw::platform {

// UI thread only.
class GtkScreen final : public Screen {
 public:
  [[nodiscard]] Result<std::vector<Monitor>> monitors() const override;
  [[nodiscard]] Result<CursorPosition> cursor_position() const override;
};

}  // namespace bw::platform
