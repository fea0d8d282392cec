#include "platform/linux/notifications_linux.hpp"

#include <gio/gio.h>

#include <string_view>

#include "base/markup.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace linux_notifications {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// "Name", or "Name2" to "Name10".
bool is_numbered(std::string_view sound, std::string_view base) {
  if (!sound.starts_with(base)) return false;
  std::string_view n = sound.substr(base.size());
  return n.empty() || (n.size() == 1 && n[0] >= '2' && n[0] <= '9') || n == "10";
}

// A floating GVariant of the call's parameters: (susssasa{sv}i). The summary is
// plain text to every server; the body is markup to those that say they read
// it, so the page's text is escaped there.
GVariant* notify_parameters(const DesktopNotification& n) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.app_id.c_str()));
  SoundHint sound = sound_hint(n.sound);
  if (sound.kind == SoundHint::Kind::Named) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.name.c_str()));
  } else if (sound.kind == SoundHint::Kind::Silent) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  const std::string body = xml_escape_content(n.body);
  return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "", n.title.c_str(), body.c_str(), nullptr,
                       &hints, -1);
}

// UI thread: the reply (or the failure) of one call. Neither is reported.
void on_notify_reply(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

// UI thread: the session bus is connected (or not); send the call.
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GVariant* parameters = static_cast<GVariant*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_error_free(error);
    g_variant_unref(parameters);
    return;
  }
  // The shared connection would otherwise end the whole program when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notify_reply,
                         nullptr);
  g_variant_unref(parameters);
  g_object_unref(bus);
}

class SessionBusNotifier final : public Notifier {
 public:
  void show(DesktopNotification notification) override {
    // Both steps are asynchronous and answered on the UI loop, so neither a
    // missing server nor a slow bus holds any thread.
    post_to_ui([n = std::move(notification)] {
      GVariant* parameters = g_variant_ref_sink(notify_parameters(n));
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, parameters);
    });
  }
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

std::string notify_parameters_text(const DesktopNotification& notification) {
  GVariant* parameters = g_variant_ref_sink(notify_parameters(notification));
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
