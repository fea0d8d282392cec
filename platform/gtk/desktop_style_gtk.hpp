#pragma once
// The desktop's dark style, followed by every window and web view of the
// process: GTK's own settings, and the desktop portal's appearance setting
// (org.freedesktop.appearance color-scheme), which GNOME and KDE set and a
// GTK 3 program does not read by itself.

namespace bw::platform {

// UI thread, once the toolkit has started. Reads the portal's setting without
// waiting for it and follows its changes for the rest of the run; without a
// portal on the session bus, GTK's own settings stand.
void follow_desktop_style();

}  // namespace bw::platform
