#pragma once
// The top-level window on GTK, without a web view: its attributes, full screen,
// menus and the window events.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/window.hpp"

namespace bw::platform {

// A window as its web view sees it: the toolkit's window, and the box that
// holds the menu bar (when there is one) above the web view. UI thread only.
class WindowGtk : public Window {
 public:
  virtual GtkWindow* gtk() = 0;
  virtual GtkBox* content() = 0;
  virtual const std::function<void(const WindowEvent&)>& event_callback() const = 0;
  // Reports a changed client size: the window was resized, or a menu bar came
  // or went above the web view.
  virtual void report_size() = 0;
  // Logical pixels taken by the menu bar.
  [[nodiscard]] virtual int menu_bar_height() const = 0;
};

// UI thread. Creates the window hidden; show() enters full screen first when
// the options ask for it.
[[nodiscard]] std::unique_ptr<WindowGtk> make_window(const WindowOptions& options, WindowCallbacks callbacks);

}  // namespace bw::platform
