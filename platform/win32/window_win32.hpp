#pragma once
// The top-level window on Windows, without a web view: its attributes, full
// screen, the close sequence and the window events.
#include <memory>

#include "base/result.hpp"
#include "platform/window.hpp"

namespace bw::platform::win32 {

// UI thread, with the UI loop running its messages. Creates the window hidden,
// with the options' title and a client area of width x height logical pixels
// (physical pixels at the window's scale); show() enters full screen first when
// the options ask for it, so leaving full screen returns to that size. The
// error is the system's text.
[[nodiscard]] Result<std::unique_ptr<Window>> create_window(const WindowOptions& options, WindowCallbacks callbacks);

}  // namespace bw::platform::win32
