#include "platform/linux/notifications_linux.hpp"

#include <gio/gio.h>

#include <string_view>

#include "base/markup.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace linux_notifications {
namespace {

// "Name", or "Name2" to "Name10".
bool is_numbered(std::string_view sound, std::string_view base) {
  if (!sound.starts_with(base)) return false;
  std::string_view n = sound.substr(base.size());
  return n.empty() || (n.size() == 1 && n[0] >= '2' && n[0] <= '9') || n == "10";
}

class SessionBusNotifier final : public Notifier {
 public:
  // Every step is asynchronous and answered on the UI loop, so neither a
  // missing server nor a slow bus holds any thread.
  void show(DesktopNotification notification) override {
    show_notice_with_actions(std::move(notification), {}, nullptr);
  }
  void show_page_notice(DesktopNotification notification, std::string key, std::string tag_key,
                        NoticeReplies replies) override {
    linux_notifications::show_page_notice(std::move(notification), std::move(key), std::move(tag_key),
                                          std::move(replies));
  }
  void withdraw(std::string key) override { linux_notifications::withdraw(std::move(key)); }
};

}  // namespace

SoundHint sound_hint(const std::optional<std::string>& sound) {
  if (!sound) return {};
  if (*sound == "Default") return {SoundHint::Kind::ServerDefault, {}};
  if (*sound == "Mail") return {SoundHint::Kind::Named, "message-new-email"};
  if (*sound == "IM" || *sound == "SMS") return {SoundHint::Kind::Named, "message-new-instant"};
  if (*sound == "Reminder" || is_numbered(*sound, "Alarm")) return {SoundHint::Kind::Named, "alarm-clock-elapsed"};
  if (is_numbered(*sound, "Call")) return {SoundHint::Kind::Named, "phone-incoming-call"};
  return {};
}

// The summary is plain text to every server; the body is markup to those that
// say they read it, so the page's text is escaped there. The icon is the one
// the desktop entry names.
GVariant* notify_parameters(const DesktopNotification& n, const std::vector<NotificationAction>& actions,
                            std::uint32_t replaces) {
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const NotificationAction& a : actions) {
    g_variant_builder_add(&action_list, "s", a.key.c_str());
    g_variant_builder_add(&action_list, "s", a.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.app_id.c_str()));
  SoundHint sound = n.silent ? SoundHint{} : sound_hint(n.sound);
  if (sound.kind == SoundHint::Kind::Named) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.name.c_str()));
  } else if (sound.kind == SoundHint::Kind::Silent) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  // Critical notices stay until the user acts on them.
  if (n.require_interaction) g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  const std::string body = xml_escape_content(n.body);
  return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), replaces, n.app_id.c_str(), n.title.c_str(),
                       body.c_str(), &action_list, &hints, -1);
}

std::string notify_parameters_text(const DesktopNotification& notification,
                                   const std::vector<NotificationAction>& actions, std::uint32_t replaces) {
  GVariant* parameters = g_variant_ref_sink(notify_parameters(notification, actions, replaces));
  gchar* text = g_variant_print(parameters, FALSE);
  std::string out(text);
  g_free(text);
  g_variant_unref(parameters);
  return out;
}

}  // namespace linux_notifications

std::shared_ptr<Notifier> system_notifier() {
  return std::make_shared<linux_notifications::SessionBusNotifier>();
}

}  // namespace bw::platform
