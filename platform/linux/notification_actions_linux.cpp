// Notices with action buttons: a `Notify` call that names its actions, and the
// server's `ActionInvoked` signal matched to the notice by its id.
#include <gio/gio.h>

#include <map>
#include <memory>

#include "base/markup.hpp"
#include "platform/notifications.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// UI thread only: what to call for each notice the server still shows.
std::map<guint32, NotificationActionInvoked>& g_invoked = *new std::map<guint32, NotificationActionInvoked>;
guint g_subscription = 0;

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (auto it = g_invoked.find(id); it != g_invoked.end()) it->second(key);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    g_invoked.erase(id);
  }
}

struct Pending {
  GVariant* parameters;
  NotificationActionInvoked invoked;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NotificationActionInvoked> invoked(static_cast<NotificationActionInvoked*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (*invoked) g_invoked[id] = std::move(*invoked);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_error_free(error);
    g_variant_unref(pending->parameters);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (g_subscription == 0) {
    // The shared connection lives for the whole process, and so does this.
    g_subscription = g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, nullptr, kObjectPath, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, nullptr, nullptr);
  }
  g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify", pending->parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_reply,
                         new NotificationActionInvoked(std::move(pending->invoked)));
  g_variant_unref(pending->parameters);
  g_object_unref(bus);
}

// (susssasa{sv}i): the body is markup to most servers, so it is escaped.
GVariant* notice_parameters(const DesktopNotification& n, const std::vector<NotificationAction>& actions) {
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const NotificationAction& a : actions) {
    g_variant_builder_add(&action_list, "s", a.key.c_str());
    g_variant_builder_add(&action_list, "s", a.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.app_id.c_str()));
  const std::string body = xml_escape_content(n.body);
  return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "", n.title.c_str(), body.c_str(),
                       &action_list, &hints, -1);
}

}  // namespace

void show_notice_with_actions(DesktopNotification notice, std::vector<NotificationAction> actions,
                              NotificationActionInvoked invoked) {
  post_to_ui([n = std::move(notice), actions = std::move(actions), invoked = std::move(invoked)]() mutable {
    auto* pending = new Pending{g_variant_ref_sink(notice_parameters(n, actions)), std::move(invoked)};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, pending);
  });
}

}  // namespace bw::platform
