#pragma once
// File drags over a web view, reported as window events. UI thread only.
#include <gtk/gtk.h>

#include <functional>

#include "platform/window.hpp"

namespace bw::platform {

// Watches drags that carry local files (a "text/uri-list" of file URIs) over
// `view` and reports them through `report`:
//   "bridge://drag-enter" {"paths", "position"} once the drag's files are known,
//   "bridge://drag-over"  {"position"} for each later motion,
//   "bridge://drag-drop"  {"paths", "position"} when the files are dropped,
//   "bridge://drag-leave" null when the drag leaves without a drop.
// Positions are relative to the view, in physical pixels. Drags without files
// report nothing. The view's own drag handling is left untouched; the watch
// lives as long as the view.
void watch_file_drags(GtkWidget* view, std::function<void(const WindowEvent&)> report);

}  // namespace bw::platform
