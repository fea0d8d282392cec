/*
 * Turns permission kinds into text and combines remembered answers into one decision for a
 * request. One constant table supplies the stored name, the prompt sentence and the label, and the
 * lookups in both directions read it, so names written out can be read back. Prompts are built
 * from that table except for two special sentences. The recall at the end uses no table: it
 * queries the given memory kind by kind and changes nothing.
 */
#include "platform/permissions.hpp"

#include <algorithm>
#include <iterator>

#include "base/i18n.hpp"

namespace bw::platform {
namespace {

struct KindText {
  PermissionKind kind;
  std::string_view name;
  const char* question;  // the prompt's sentence, {} standing for the origin
  const char* label;     // the kind in the site permissions, translated where shown
};

// N_ just marks the strings for extraction; they are translated when used, by tr() or trf(), since
// the table is built at compile time.
constexpr KindText kKinds[] = {
    // Translators: in these prompts {} is the asking page's address.
    {PermissionKind::Location, "location", N_("{} wants to know your location."), N_("Location")},
    {PermissionKind::Camera, "camera", N_("{} wants to use your camera."), N_("Camera")},
    {PermissionKind::Microphone, "microphone", N_("{} wants to use your microphone."), N_("Microphone")},
    {PermissionKind::ScreenCapture, "screen", N_("{} wants to share your screen."), N_("Screen sharing")},
    {PermissionKind::Notifications, "notifications", N_("{} wants to show notifications."), N_("Notifications")},
    {PermissionKind::PointerLock, "pointer-lock", N_("{} wants to hide and lock your mouse pointer."),
     N_("Pointer lock")},
    {PermissionKind::ProtectedMedia, "protected-media", N_("{} wants to play protected content."),
     N_("Protected content")},
    {PermissionKind::DeviceList, "device-list", N_("{} wants to see the names of your cameras and microphones."),
     N_("Camera and microphone names")},
    {PermissionKind::Clipboard, "clipboard", N_("{} wants to read your clipboard."), N_("Clipboard")},
    {PermissionKind::StorageAccess, "storage-access", N_("{} wants to use its cookies and storage inside this page."),
     N_("Cookies and storage of other sites")},
    {PermissionKind::IdleDetection, "idle-detection", N_("{} wants to know when you are away from your computer."),
     N_("Knowing when you are away")},
};

// Dereferences the search result without testing for the end, so each PermissionKind needs a row
// in kKinds; a new enumerator must be added there too.
const KindText& text_of(PermissionKind kind) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds), [kind](const KindText& k) { return k.kind == kind; });
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) { return text_of(kind).name; }

const char* permission_kind_label(PermissionKind kind) { return tr(text_of(kind).label); }

// The match is exact and case-sensitive: "camera" is found, "Camera" gives nullopt.
std::optional<PermissionKind> permission_kind_from_name(std::string_view name) {
  for (const KindText& k : kKinds) {
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

std::string permission_question(std::string_view origin, std::span<const PermissionKind> kinds) {
  const std::string who = isolated(origin);
  bool camera = std::ranges::find(kinds, PermissionKind::Camera) != kinds.end();
  bool microphone = std::ranges::find(kinds, PermissionKind::Microphone) != kinds.end();
  // The size test keeps further kinds from being dropped: camera, microphone and location together
  // have size 3 and get three sentences, separated by spaces.
  if (camera && microphone && kinds.size() == 2) return trf("{} wants to use your camera and microphone.", who);
  if (kinds.size() == 1) return trf(text_of(kinds.front()).question, who);
  if (kinds.empty()) return trf("{} wants to use a feature that needs your permission.", who);
  // Whole sentences translate well where joined fragments would not: a request
  // for more at once (only ever camera and microphone today) says each.
  std::string out;
  for (PermissionKind kind : kinds) {
    if (!out.empty()) out += ' ';
    out += trf(text_of(kind).question, who);
  }
  return out;
}

std::optional<PermissionAnswer> recall_all(const PermissionMemory& memory, std::string_view origin,
                                           std::span<const PermissionKind> kinds) {
  // Without this, an empty request would skip the loop and come out as Allow.
  if (kinds.empty()) return std::nullopt;
  bool all_allowed = true;
  for (PermissionKind kind : kinds) {
    std::optional<PermissionAnswer> answer = memory.recall(origin, kind);
    if (answer == PermissionAnswer::Deny) return PermissionAnswer::Deny;
    // The loop goes on after a missing answer because a later denial still decides: camera
    // unanswered and microphone denied gives Deny, while camera allowed and microphone unanswered
    // gives nullopt.
    if (!answer) all_allowed = false;
  }
  return all_allowed ? std::optional(PermissionAnswer::Allow) : std::nullopt;
}

}  // namespace bw::platform
