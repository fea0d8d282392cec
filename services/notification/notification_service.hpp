#pragma once
// The `notification` service: desktop notifications for pages, and the page's
// `Notification` object that sends them here (its page script).
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/service.hpp"
#include "platform/notifications.hpp"

namespace bw::services::notification {

struct NotificationSettings {
  std::string product_name;  // the title of a notification that has none; the app name
  std::string identifier;    // names the desktop entry and the icon
};

// UI thread. What a notice does to the window of the page that made it: a click
// raises `window_label` with the server's activation token; a notice that
// arrives while that window is not focused asks for the user's attention.
struct NoticeWindows {
  std::function<void(const std::string& window_label, const std::string& activation_token)> raise;
  std::function<void(const std::string& window_label)> ask_attention;
};

// The shim script with its permission flag set: `local_permission` true makes
// the page settle its start-up permission without a native call.
[[nodiscard]] std::string notification_shim_script(bool local_permission);

// Any thread: holds only immutable data and a thread-safe notifier.
class NotificationService final : public bridge::Service {
 public:
  NotificationService(NotificationSettings settings, std::shared_ptr<platform::Notifier> notifier,
                      NoticeWindows windows = {});

  std::string_view name() const override { return "notification"; }
  std::string_view page_script() const override { return page_script_; }
  std::span<const bridge::Command> commands() const override;

  // Answers null once the notification is on its way. With a channel `events`
  // and a number `handle` (the page's Notification object), the channel hears
  // "click" and "close", and `cancel` can withdraw it by that handle.
  Result<> notify(const bridge::Args& args);
  // `notifications`: the handles of the calling document's notices to withdraw.
  Result<> cancel(const bridge::Args& args);
  // Notifications need no one's consent here.
  Result<Json> request_permission(const bridge::Args& args);
  Result<Json> is_permission_granted(const bridge::Args& args);

 private:
  NotificationSettings settings_;
  std::shared_ptr<platform::Notifier> notifier_;
  NoticeWindows windows_;
  std::string page_script_;
};

}  // namespace bw::services::notification
