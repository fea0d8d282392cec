#include "services/notification/notification_service.hpp"

#include <stdexcept>

#include "base/embedded.hpp"
#include "services/notification/notification_record.hpp"

namespace bw::services::notification {

std::string notification_shim_script(bool local_permission) {
  const embedded::File* file = embedded::find(embedded::service_scripts, "/notification/notification-shim.js");
  if (!file) throw std::logic_error("missing embedded script notification-shim.js");
  std::string text(file->text());
  constexpr std::string_view kFlag = "__TEMPLATE_local_permission__";
  const std::string_view value = local_permission ? "true" : "false";
  for (auto at = text.find(kFlag); at != std::string::npos; at = text.find(kFlag, at + value.size())) {
    text.replace(at, kFlag.size(), value);
  }
  return text;
}

NotificationService::NotificationService(NotificationSettings settings,
                                         std::shared_ptr<platform::Notifier> notifier)
    : settings_(std::move(settings)),
      notifier_(std::move(notifier)),
      // Pages read "denied" after start-up until they ask: the shell grants at
      // once when asked, but does not volunteer it.
      page_script_(notification_shim_script(true)) {}

std::span<const bridge::Command> NotificationService::commands() const {
  using bridge::command;
  static constexpr bridge::Command kCommands[] = {
      command<&NotificationService::notify>("notify"),
      command<&NotificationService::request_permission>("request_permission"),
      command<&NotificationService::is_permission_granted>("is_permission_granted"),
  };
  return kCommands;
}

Result<> NotificationService::notify(const bridge::Args& args) {
  auto value = BW_TRY(args.required_value("options"));
  auto record = notification_record_from_json(*value);
  if (!record) return std::unexpected(args.invalid("options", record.error().message));
  // A schedule is checked but not kept: the notification is shown at once.
  notifier_->show(platform::DesktopNotification{
      .app_name = settings_.product_name,
      .app_id = settings_.identifier,
      .title = record->title.value_or(settings_.product_name),
      .body = record->body.value_or(""),
      .sound = record->sound,
  });
  return {};
}

Result<Json> NotificationService::request_permission(const bridge::Args&) { return "granted"; }

Result<Json> NotificationService::is_permission_granted(const bridge::Args&) { return true; }

}  // namespace bw::services::notification
