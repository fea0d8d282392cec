#pragma once
// Names of the events the shell emits itself, as pages listen for them. Header
// only, so the platform backends that report window happenings name them too.
#include <string_view>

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
// Drag events go to every listener for the window's label, whatever its kind.
inline constexpr std::string_view kDragEventPrefix = "bridge://drag-";
inline constexpr std::string_view kDragEnter = "bridge://drag-enter";
inline constexpr std::string_view kDragOver = "bridge://drag-over";
inline constexpr std::string_view kDragDrop = "bridge://drag-drop";
inline constexpr std::string_view kDragLeave = "bridge://drag-leave";
inline constexpr std::string_view kWindowCreated = "bridge://window-created";
inline constexpr std::string_view kWebviewCreated = "bridge://webview-created";
}  // namespace event_names

}  // namespace bw::bridge
