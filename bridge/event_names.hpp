#pragma once
// Names of the events the shell emits itself, as pages listen for them.
#include <string_view>

#include "platform/window.hpp"

namespace bw::bridge {

// Names of the events the shell emits itself.
namespace event_names {
inline constexpr std::string_view kResize = "bridge://resize";
inline constexpr std::string_view kMove = "bridge://move";
inline constexpr std::string_view kCloseRequested = "bridge://close-requested";
inline constexpr std::string_view kDestroyed = "bridge://destroyed";
inline constexpr std::string_view kFocus = "bridge://focus";
inline constexpr std::string_view kBlur = "bridge://blur";
inline constexpr std::string_view kScaleChange = "bridge://scale-change";
inline constexpr std::string_view kThemeChanged = "bridge://theme-changed";
inline constexpr std::string_view kDragEnter = "bridge://drag-enter";
inline constexpr std::string_view kDragOver = "bridge://drag-over";
inline constexpr std::string_view kDragDrop = "bridge://drag-drop";
inline constexpr std::string_view kDragLeave = "bridge://drag-leave";
inline constexpr std::string_view kWindowCreated = "bridge://window-created";
inline constexpr std::string_view kWebviewCreated = "bridge://webview-created";

// The page's name for a window happening the backend reported.
[[nodiscard]] constexpr std::string_view of(platform::WindowEventKind kind) {
  using K = platform::WindowEventKind;
  switch (kind) {
    case K::Resized: return kResize;
    case K::Moved: return kMove;
    case K::Focused: return kFocus;
    case K::Blurred: return kBlur;
    case K::ScaleChanged: return kScaleChange;
    case K::ThemeChanged: return kThemeChanged;
    case K::DragEntered: return kDragEnter;
    case K::DragOver: return kDragOver;
    case K::DragDropped: return kDragDrop;
    case K::DragLeft: return kDragLeave;
  }
  return {};
}

// Drag events go to every listener for the window's label, whatever its kind.
[[nodiscard]] constexpr bool is_drag(platform::WindowEventKind kind) {
  using K = platform::WindowEventKind;
  return kind == K::DragEntered || kind == K::DragOver || kind == K::DragDropped || kind == K::DragLeft;
}
}  // namespace event_names

}  // namespace bw::bridge
