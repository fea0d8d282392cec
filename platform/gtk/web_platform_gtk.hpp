#pragma once
// What a page gets from the web view beyond WebKitGTK's own defaults: calls
// (WebRTC), the storage manager and encrypted media, which a page of the
// platform web view gets by default and WebKitGTK leaves off until the program
// turns them on.
#include <webkit2/webkit2.h>

namespace bw::platform {

// Turns the page's web platform on in `settings`, before the web view that
// takes them is made. With `mock_capture_devices` (test builds) the camera,
// microphone and screen are WebKit's stand-ins.
void enable_web_platform(WebKitSettings* settings, bool mock_capture_devices);

}  // namespace bw::platform
