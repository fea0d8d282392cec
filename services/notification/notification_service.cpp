/*
 * Shows desktop notifications for pages and prepares the script that gives them their
 * `Notification` object. `notify` decodes its arguments, asks for the window's attention on the UI
 * thread, then either shows a plain notice and forgets it, or files a page notice under a key from
 * notice_key, with click and close replies. `cancel` builds the same key from the calling document
 * to withdraw a notice.
 */
#include "services/notification/notification_service.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "base/embedded.hpp"
#include "bridge/channels.hpp"
#include "platform/ui.hpp"
#include "services/notification/notification_record.hpp"

namespace bw::services::notification {

std::string notification_shim_script(bool local_permission) {
  const embedded::File* file = embedded::find(embedded::service_scripts, "/notification/notification-shim.js");
  if (!file) throw std::logic_error("missing embedded script notification-shim.js");
  std::string text(file->text());
  constexpr std::string_view kFlag = "__TEMPLATE_local_permission__";
  const std::string_view value = local_permission ? "true" : "false";
  // The search resumes after the inserted value, so replaced text is not scanned again.
  for (auto at = text.find(kFlag); at != std::string::npos; at = text.find(kFlag, at + value.size())) {
    text.replace(at, kFlag.size(), value);
  }
  return text;
}

// The script is made once here because page_script hands out a view of it; a missing embedded
// script makes construction throw.
NotificationService::NotificationService(NotificationSettings settings,
                                         std::shared_ptr<platform::Notifier> notifier, NoticeWindows windows)
    : settings_(std::move(settings)),
      notifier_(std::move(notifier)),
      windows_(std::move(windows)),
      // Pages read "denied" after start-up until they ask: the shell grants at
      // once when asked, but does not volunteer it.
      page_script_(notification_shim_script(true)) {}

std::span<const bridge::Command> NotificationService::commands() const {
  using bridge::command;
  static constexpr bridge::Command kCommands[] = {
      command<&NotificationService::notify>("notify"),
      command<&NotificationService::request_permission>("request_permission"),
      command<&NotificationService::is_permission_granted>("is_permission_granted"),
      command<&NotificationService::cancel>("cancel"),
  };
  return kCommands;
}

namespace {

// A page's notice is named by its document and the handle the page gave it, so
// no document reaches another's notices.
std::string notice_key(const bridge::Call& call, std::uint32_t handle) {
  // A view without a document gets an empty token, but the key keeps its three parts: label "main"
  // and handle 7 give "main", an empty line and "7".
  const platform::DocumentRef* document = call.webview->document();
  return fmt::format("{}\n{}\n{}", call.webview->label(), document ? document->token : "", handle);
}

}  // namespace

Result<> NotificationService::notify(const bridge::Args& args) {
  auto value = BW_TRY(args.required_value("options"));
  auto record = notification_record_from_json(*value);
  if (!record) return std::unexpected(args.invalid("options", record.error().message));
  auto handle = BW_TRY(args.optional<std::uint32_t>("handle"));
  std::shared_ptr<bridge::Channel> events;
  if (BW_TRY(args.optional_value("events"))) {
    events = BW_TRY(bridge::channel_argument(args, "events", args.call().webview));
  }
  // A schedule is checked but not kept: the notification is shown at once.
  platform::DesktopNotification notice{
      .app_name = settings_.product_name,
      .app_id = settings_.identifier,
      .title = record->title.value_or(settings_.product_name),
      .body = record->body.value_or(""),
      .sound = record->sound,
      .silent = record->silent,
      .require_interaction = record->require_interaction,
  };
  const bridge::Call& call = args.call();
  const std::string window = call.webview->window_label();
  // The window hooks belong to the UI thread, while this may run on any. The lambda copies the
  // hook, so it does not depend on the service still being there.
  if (windows_.ask_attention) {
    platform::post_to_ui([ask = windows_.ask_attention, window] { ask(window); });
  }
  // Such a notice gets no key and no replies, so it cannot be withdrawn by handle and a click does
  // not reach `raise`. An empty tag still takes the longer path, with an empty `tag_key`.
  if (!handle && !events && !record->tag) {
    notifier_->show(std::move(notice));
    return {};
  }
  // Tags are the origin's own, as a browser keeps them.
  std::string tag_key = record->tag && !record->tag->empty()
                            ? fmt::format("{}\n{}", call.origin.url.origin(), *record->tag)
                            : std::string();
  platform::NoticeReplies replies;
  // The replies share ownership of the channel, which keeps it alive as long as they are. The text
  // sent is JSON, hence the inner quotes.
  replies.clicked = [raise = windows_.raise, window, events](const std::string& token) {
    if (raise) raise(window, token);
    if (events) (void)events->send_json_text("\"click\"");
  };
  replies.closed = [events] {
    if (events) (void)events->send_json_text("\"close\"");
  };
  notifier_->show_page_notice(std::move(notice), notice_key(call, handle.value_or(0)), std::move(tag_key),
                              std::move(replies));
  return {};
}

Result<> NotificationService::cancel(const bridge::Args& args) {
  auto handles = BW_TRY(args.required<std::vector<std::uint32_t>>("notifications"));
  // The whole list is decoded before the first withdrawal, so a bad element withdraws nothing.
  for (std::uint32_t handle : handles) notifier_->withdraw(notice_key(args.call(), handle));
  return {};
}

Result<Json> NotificationService::request_permission(const bridge::Args&) { return "granted"; }

Result<Json> NotificationService::is_permission_granted(const bridge::Args&) { return true; }

}  // namespace bw::services::notification
