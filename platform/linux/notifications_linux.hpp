#pragma once
// Linux delivery of desktop notifications: asynchronous `Notify` calls to the
// freedesktop notification service on the session bus, and its signals.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

inline constexpr const char* kBusName = "org.freedesktop.Notifications";
inline constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
inline constexpr const char* kInterface = "org.freedesktop.Notifications";

// A floating GVariant of a `Notify` call's parameters: (susssasa{sv}i).
[[nodiscard]] GVariant* notify_parameters(const DesktopNotification& notification,
                                          const std::vector<NotificationAction>& actions, std::uint32_t replaces);

// Any thread. The Notifier's page notices (see Notifier::show_page_notice and
// Notifier::withdraw).
void show_page_notice(DesktopNotification notification, std::string key, std::string tag_key,
                      NoticeReplies replies);
void withdraw(std::string key);

// The `Notify` call's parameters in GVariant text form, as the call sends them.
[[nodiscard]] std::string notify_parameters_text(const DesktopNotification& notification,
                                                 const std::vector<NotificationAction>& actions = {},
                                                 std::uint32_t replaces = 0);

}  // namespace bw::platform::linux_notifications
