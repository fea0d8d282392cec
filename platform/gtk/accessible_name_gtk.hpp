#pragma once
// The program's name as people meet it outside its windows' titles: what a
// screen reader announces when the user switches to it.
#include <string>

namespace bw::platform {

// Once, after the toolkit has started. The window's class and the application
// id stay the identifier, which the desktop entry names, so the dock still
// matches the window to its entry and icon.
void name_application(const std::string& name);

}  // namespace bw::platform
