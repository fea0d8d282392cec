#pragma once
// The program's entry in the desktop's dock or task manager: an unread count or
// a mark, and a progress bar. One entry for the whole program, whichever window
// or download sets it. UI thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace bw::platform {

// What the dock's icon shows beside the icon itself.
struct DockBadge {
  enum class Kind { None, Count, Mark };
  Kind kind = Kind::None;
  std::uint64_t count = 0;  // Count: more than 0
  bool operator==(const DockBadge&) const = default;
};

// Who shows progress on the entry: each source has its own, and the entry
// shows the pages' while they show some, else the downloads'.
enum class ProgressSource { Pages, Downloads };

// The program starts: a dock that asks for the state (before anything was
// set) gets an answer. Tells the dock nothing by itself.
void open_dock_entry();
void set_dock_badge(DockBadge badge);
// `fraction` in 0..1; absent: this source shows no progress.
void set_dock_progress(ProgressSource source, std::optional<double> fraction);
// The program ends: the dock forgets the badge and the progress. Waits until
// the desktop has been told, a short while at most.
void clear_dock_entry();

}  // namespace bw::platform
