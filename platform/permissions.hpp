#pragma once
// Pages asking for the user's permission (location, camera, ...): the kinds,
// the question the prompt asks, and the memory of earlier answers.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw::platform {

enum class PermissionKind {
  Location,
  Camera,
  Microphone,
  ScreenCapture,
  Notifications,
  PointerLock,
  ProtectedMedia,  // a media key system, for protected content
  DeviceList,      // the names of the cameras and microphones
  Clipboard,
  StorageAccess,   // another site's cookies and storage inside this page
  IdleDetection,   // whether the user is at the computer and the screen is locked
};

enum class PermissionAnswer { Allow, Deny };

// What a question that has no remembered answer gets.
enum class Unanswered { Ask, Deny };

// The kind's name in the remembered answers' file ("location", "camera", ...).
[[nodiscard]] std::string_view permission_kind_name(PermissionKind kind);
[[nodiscard]] std::optional<PermissionKind> permission_kind_from_name(std::string_view name);
// The kind as the user reads it in the site permissions ("Location"), translated.
[[nodiscard]] const char* permission_kind_label(PermissionKind kind);

// The prompt's question: "<origin> wants to know your location.", with the
// kinds of one request joined ("use your camera and microphone").
[[nodiscard]] std::string permission_question(std::string_view origin, std::span<const PermissionKind> kinds);

// The user's answers, per page origin and kind. UI thread only.
class PermissionMemory {
 public:
  virtual ~PermissionMemory() = default;
  [[nodiscard]] virtual std::optional<PermissionAnswer> recall(std::string_view origin, PermissionKind kind) const = 0;
  // Remembers and keeps the answer for later runs; a failure to keep it is the
  // implementation's to report.
  virtual void remember(std::string_view origin, PermissionKind kind, PermissionAnswer answer) = 0;
  // Drops the answer, and keeps that for later runs: the next request asks.
  virtual void forget(std::string_view origin, PermissionKind kind) = 0;
  // Every answer remembered for `origin`, in the kinds' order.
  [[nodiscard]] virtual std::vector<std::pair<PermissionKind, PermissionAnswer>> remembered(
      std::string_view origin) const = 0;
};

// The answer remembered for every kind of a request, or nothing when one of
// them has no answer yet. A denial of any kind denies the request.
[[nodiscard]] std::optional<PermissionAnswer> recall_all(const PermissionMemory& memory, std::string_view origin,
                                                         std::span<const PermissionKind> kinds);

}  // namespace bw::platform
