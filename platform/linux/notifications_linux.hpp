#pragma once
// Linux delivery of desktop notifications: one asynchronous `Notify` call to the
// freedesktop notification service on the session bus.
#include <optional>
#include <string>

#include "platform/notifications.hpp"

namespace bw::platform::linux_notifications {

// What a page's sound name asks of the notification server, compared exactly:
// no sound hint at all for "Default" (the server's own choice), a freedesktop
// sound name for a known name, and silence for anything else or no name.
struct SoundHint {
  enum class Kind { ServerDefault, Named, Silent };
  Kind kind = Kind::Silent;
  std::string name;  // Named: the freedesktop sound name
};
[[nodiscard]] SoundHint sound_hint(const std::optional<std::string>& sound);

// The `Notify` call's parameters in GVariant text form, as the call sends them.
[[nodiscard]] std::string notify_parameters_text(const DesktopNotification& notification);

}  // namespace bw::platform::linux_notifications
