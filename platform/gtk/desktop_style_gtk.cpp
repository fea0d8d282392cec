#include "platform/gtk/desktop_style_gtk.hpp"

#include <gtk/gtk.h>

namespace bw::platform {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// GTK's `gtk-application-prefer-dark-theme` drives both what the window's
// theme query answers and the web view's `prefers-color-scheme`, and both
// follow its changes. The value GTK had before the portal spoke stands when
// the portal says the user has no preference.
struct Style {
  gboolean own_prefer_dark = FALSE;
};

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
// `Read` wraps the value in one variant more than `ReadOne` and the signal do.
void apply(const Style& style, GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value) return;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value);
    gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : style.own_prefer_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(value);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    apply(*static_cast<Style*>(data), value);
  } else {
    g_variant_unref(value);
  }
}

void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // No portal, or one without the appearance setting: GTK's settings stand.
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  apply(*static_cast<Style*>(data), value);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;
  // Subscribed before the first read, so no change between the two is lost.
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, data, nullptr);
  // `Read` is in every version of the portal (`ReadOne` only in newer ones).
  g_dbus_connection_call(bus, kPortal, kPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_read, data);
  // The connection is the process's shared session bus, kept for the run.
}

}  // namespace

void follow_desktop_style() {
  // Lives as long as the process: the subscription calls into it to the end.
  auto* style = new Style;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &style->own_prefer_dark, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, style);
}

}  // namespace bw::platform
