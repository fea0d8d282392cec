#pragma once
// How this system's build spells the shell's own pages and the bridge's
// transport: a scheme of its own with WebKitGTK on Linux, a host under
// localhost with the system web view on Windows. One file per system
// (system_forms_linux.cpp, system_forms_win32.cpp).
#include "bridge/origin.hpp"
#include "bridge/protocol.hpp"

namespace bw::app {

[[nodiscard]] bridge::OriginForms system_origin_forms();
[[nodiscard]] bridge::TransportForms system_transport_forms();

}  // namespace bw::app
