// The task bar's overlay icon and progress are not shown on Windows yet: the
// dock entry keeps nothing.
#include "platform/dock.hpp"

namespace bw::platform {

void open_dock_entry() {}
void set_dock_badge(DockBadge) {}
void set_dock_progress(ProgressSource, std::optional<double>) {}
void clear_dock_entry() {}

}  // namespace bw::platform
