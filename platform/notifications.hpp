#pragma once
// Desktop notifications as the services see them: handed to the system and
// forgotten. Nothing reports whether one was shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bw::platform {

struct DesktopNotification {
  std::string app_name;  // the product name
  std::string app_id;    // the identifier, which names the program's desktop entry
  std::string title;
  std::string body;                  // may be empty
  std::optional<std::string> sound;  // the page's sound name; absent: silent
};

// Thread-safe: show() may be called from any thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread. Starts handing `notification` to the system and returns at once,
  // without waiting for any answer; a failure along the way is dropped.
  virtual void show(DesktopNotification notification) = 0;
};

// The running system's notification service.
[[nodiscard]] std::shared_ptr<Notifier> system_notifier();

}  // namespace bw::platform

namespace bw::platform {

// A button on a notification: `key` comes back when the user chooses it.
struct NotificationAction {
  std::string key;
  std::string label;
};

// UI thread. Called with the key of the action the user chose.
using NotificationActionInvoked = std::function<void(const std::string& key)>;

// Any thread. Shows a notice of the shell's own (not a page's) with `actions`;
// `invoked` runs on the UI thread when the user chooses one. Like show(), it
// returns at once and a failure along the way is dropped.
void show_notice_with_actions(DesktopNotification notice, std::vector<NotificationAction> actions,
                              NotificationActionInvoked invoked);

}  // namespace bw::platform
