// The dock entry through `com.canonical.Unity.LauncherEntry`: an `Update` signal
// for the program's desktop entry whenever the badge or the progress changes,
// and a `Query` method that answers the current state to a dock that starts
// later. KDE's task manager, Ubuntu's dock, Dash to Dock and Plank read it.
#include <gio/gio.h>

#include <string>

#include "platform/dock.hpp"

namespace bw::platform {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kIntrospection =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/><arg type='a{sv}' name='properties'/></signal>"
    "</interface></node>";

// UI thread only.
struct Entry {
  enum class Bus { None, Connecting, Ready, Missing };
  Bus bus_state = Bus::None;
  GDBusConnection* bus = nullptr;
  DockBadge badge;
  std::optional<double> pages, downloads;
  bool ever_shown = false;
};
Entry& g_entry = *new Entry;

// The desktop entry the dock matches the program by: the program name is the
// identifier that names it.
std::string app_uri() { return std::string("application://") + (g_get_prgname() ? g_get_prgname() : "") + ".desktop"; }

std::string object_path() {
  std::string path = "/";
  for (char c : std::string(g_get_prgname() ? g_get_prgname() : "program")) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path + "/LauncherEntry";
}

GVariant* properties() {
  std::optional<double> progress = g_entry.pages ? g_entry.pages : g_entry.downloads;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(g_entry.badge.count)));
  // A mark without a number: the docks draw a count or nothing, so it is a
  // visible count of 0.
  g_variant_builder_add(&b, "{sv}", "count-visible", g_variant_new_boolean(g_entry.badge.kind != DockBadge::Kind::None));
  g_variant_builder_add(&b, "{sv}", "progress", g_variant_new_double(progress.value_or(0.0)));
  g_variant_builder_add(&b, "{sv}", "progress-visible", g_variant_new_boolean(progress.has_value()));
  return g_variant_builder_end(&b);
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Query") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s@a{sv})", app_uri().c_str(), properties()));
}

void emit_update() {
  if (g_entry.bus_state != Entry::Bus::Ready) return;
  g_dbus_connection_emit_signal(g_entry.bus, nullptr, object_path().c_str(), kInterface, "Update",
                                g_variant_new("(s@a{sv})", app_uri().c_str(), properties()), nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  g_entry.bus = g_bus_get_finish(result, &error);
  if (!g_entry.bus) {
    g_error_free(error);
    g_entry.bus_state = Entry::Bus::Missing;
    return;
  }
  g_dbus_connection_set_exit_on_close(g_entry.bus, FALSE);
  static const GDBusInterfaceVTable kVtable = {&on_method, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Registered for the whole process, as the shared connection lives.
  g_dbus_connection_register_object(g_entry.bus, object_path().c_str(), node->interfaces[0], &kVtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_entry.bus_state = Entry::Bus::Ready;
  if (g_entry.ever_shown) emit_update();
}

void connect() {
  if (g_entry.bus_state != Entry::Bus::None) return;
  g_entry.bus_state = Entry::Bus::Connecting;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, nullptr);
}

void changed() {
  g_entry.ever_shown = true;
  if (g_entry.bus_state == Entry::Bus::None) return connect();
  emit_update();
}

}  // namespace

void open_dock_entry() { connect(); }

void set_dock_badge(DockBadge badge) {
  if (badge.kind == DockBadge::Kind::Count && badge.count == 0) badge = {};
  if (badge.kind != DockBadge::Kind::Count) badge.count = 0;
  if (badge == g_entry.badge && g_entry.ever_shown) return;
  g_entry.badge = badge;
  changed();
}

void set_dock_progress(ProgressSource source, std::optional<double> fraction) {
  if (fraction) fraction = *fraction < 0.0 ? 0.0 : *fraction > 1.0 ? 1.0 : *fraction;
  (source == ProgressSource::Pages ? g_entry.pages : g_entry.downloads) = fraction;
  changed();
}

void clear_dock_entry() {
  if (!g_entry.ever_shown || g_entry.bus_state != Entry::Bus::Ready) return;
  g_entry.badge = {};
  g_entry.pages.reset();
  g_entry.downloads.reset();
  emit_update();
  g_dbus_connection_flush_sync(g_entry.bus, nullptr, nullptr);
}

}  // namespace bw::platform
