#include "platform/permissions.hpp"

#include <algorithm>
#include <iterator>

#include "base/i18n.hpp"

namespace bw::platform {
namespace {

struct KindText {
  PermissionKind kind;
  std::string_view name;
  std::string_view what;  // what the page wants, after "wants to"
  const char* label;      // the kind in the site permissions, translated where shown
};

constexpr KindText kKinds[] = {
    {PermissionKind::Location, "location", "know your location", N_("Location")},
    {PermissionKind::Camera, "camera", "use your camera", N_("Camera")},
    {PermissionKind::Microphone, "microphone", "use your microphone", N_("Microphone")},
    {PermissionKind::ScreenCapture, "screen", "share your screen", N_("Screen sharing")},
    {PermissionKind::Notifications, "notifications", "show notifications", N_("Notifications")},
    {PermissionKind::PointerLock, "pointer-lock", "hide and lock your mouse pointer", N_("Pointer lock")},
    {PermissionKind::ProtectedMedia, "protected-media", "play protected content", N_("Protected content")},
    {PermissionKind::DeviceList, "device-list", "see the names of your cameras and microphones",
     N_("Camera and microphone names")},
    {PermissionKind::Clipboard, "clipboard", "read your clipboard", N_("Clipboard")},
    {PermissionKind::StorageAccess, "storage-access", "use its cookies and storage inside this page",
     N_("Cookies and storage of other sites")},
    {PermissionKind::IdleDetection, "idle-detection", "know when you are away from your computer",
     N_("Knowing when you are away")},
};

const KindText& text_of(PermissionKind kind) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds), [kind](const KindText& k) { return k.kind == kind; });
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) { return text_of(kind).name; }

const char* permission_kind_label(PermissionKind kind) { return tr(text_of(kind).label); }

std::optional<PermissionKind> permission_kind_from_name(std::string_view name) {
  for (const KindText& k : kKinds) {
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

std::string permission_question(std::string_view origin, std::span<const PermissionKind> kinds) {
  bool camera = std::ranges::find(kinds, PermissionKind::Camera) != kinds.end();
  bool microphone = std::ranges::find(kinds, PermissionKind::Microphone) != kinds.end();
  std::string what;
  if (camera && microphone) {
    what = "use your camera and microphone";
  } else {
    for (PermissionKind kind : kinds) {
      if (!what.empty()) what += " and ";
      what += text_of(kind).what;
    }
  }
  if (what.empty()) what = "use a feature that needs your permission";
  return std::string(origin) + " wants to " + what + ".";
}

std::optional<PermissionAnswer> recall_all(const PermissionMemory& memory, std::string_view origin,
                                           std::span<const PermissionKind> kinds) {
  if (kinds.empty()) return std::nullopt;
  bool all_allowed = true;
  for (PermissionKind kind : kinds) {
    std::optional<PermissionAnswer> answer = memory.recall(origin, kind);
    if (answer == PermissionAnswer::Deny) return PermissionAnswer::Deny;
    if (!answer) all_allowed = false;
  }
  return all_allowed ? std::optional(PermissionAnswer::Allow) : std::nullopt;
}

}  // namespace bw::platform
