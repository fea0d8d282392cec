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
  std::string app_id;    // the identifier: names the program's desktop entry and its icon
  std::string title;
  std::string body;                  // may be empty
  std::optional<std::string> sound;  // the page's sound name; absent: silent
  bool silent = false;               // no sound, whatever `sound` names
  bool require_interaction = false;  // stays until the user acts on it
};

// What the server tells of one page's notice, on the UI thread.
struct NoticeReplies {
  // The user clicked the notice; `activation_token` is the server's token for
  // raising a window (an X11 startup id or a Wayland activation token), or empty.
  std::function<void(const std::string& activation_token)> clicked;
  // The server took the notice away (the user closed it, a click did, it
  // expired); called at most once, and not for a withdraw() or a replacement.
  std::function<void()> closed;
};

// Thread-safe: show() may be called from any thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread. Starts handing `notification` to the system and returns at once,
  // without waiting for any answer; a failure along the way is dropped.
  virtual void show(DesktopNotification notification) = 0;
  // Any thread. Shows a page's notice that answers: it replaces the notice
  // shown under the same non-empty `tag_key`, `key` names it for withdraw(),
  // and `replies` hear what becomes of it. Where the system tells nothing back,
  // it is show().
  virtual void show_page_notice(DesktopNotification notification, std::string key, std::string tag_key,
                                NoticeReplies replies) {
    (void)key;
    (void)tag_key;
    (void)replies;
    show(std::move(notification));
  }
  // Any thread. Takes the notice shown under `key` off the screen, also one
  // still on its way; `closed` of its replies is not called for that.
  virtual void withdraw(std::string key) { (void)key; }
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
