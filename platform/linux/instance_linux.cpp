// The single-instance name, held on a private connection to the session bus. The
// holder answers `org.freedesktop.Application.Activate` and `Open` at the object
// path made from the name, as programs that the desktop starts over D-Bus do: a
// later launch with an address hands it over with `Open`.
#include <gio/gio.h>

#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "platform/instance.hpp"

namespace bw::platform {
namespace {

constexpr const char* kInterfaceXml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// Reply codes of RequestName.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr guint32 kDoNotQueue = 4;

// The error a holder answers an address it refuses with.
constexpr const char* kRefusedError = "org.freedesktop.DBus.Error.InvalidArgs";

// Bus errors may span lines; a start-up failure is reported on one.
std::string one_line(const GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string object_path_for(const std::string& bus_name) {
  std::string path = "/";
  for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

class BusClaim final : public InstanceClaim {
 public:
  BusClaim(GDBusConnection* connection, LaunchHandlers handlers)
      : connection_(connection), handlers_(std::move(handlers)) {}

  ~BusClaim() override {
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Exports the answering object; it must be there before the name is, so that
  // a launch that sees the name can always call it.
  Result<> export_object(const std::string& path) {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, &error);
    if (!node) {
      std::string text = one_line(error);
      g_error_free(error);
      return fail(text);
    }
    static const GDBusInterfaceVTable vtable = {&BusClaim::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, path.c_str(), node->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration_) {
      std::string text = "cannot answer on the session bus: " + one_line(error);
      g_error_free(error);
      return fail(text);
    }
    return {};
  }

 private:
  // Runs on the UI thread: the object was registered there, before the loop.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<BusClaim*>(data);
    if (g_strcmp0(method, "Open") == 0) {
      self->open(parameters, invocation);
      return;
    }
    if (g_strcmp0(method, "Activate") == 0 && self->handlers_.present) {
      GVariant* platform_data = g_variant_get_child_value(parameters, 0);
      self->handlers_.present(startup_id_of(platform_data));
      g_variant_unref(platform_data);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static std::string startup_id_of(GVariant* platform_data) {
    const char* id = nullptr;
    if (g_variant_lookup(platform_data, "desktop-startup-id", "&s", &id) && id) return id;
    return {};
  }

  // One address, which the shell checks; a refusal goes back as the error's
  // message, and the window is not touched.
  void open(GVariant* parameters, GDBusMethodInvocation* invocation) {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    GVariant* platform_data = g_variant_get_child_value(parameters, 1);
    Result<> opened = fail("only one address can be opened at a time");
    if (g_variant_n_children(uris) == 1) {
      const char* uri = nullptr;
      g_variant_get_child(uris, 0, "&s", &uri);
      opened = handlers_.open ? handlers_.open(uri, startup_id_of(platform_data))
                              : fail("this shell opens no addresses");
    }
    g_variant_unref(platform_data);
    g_variant_unref(uris);
    if (opened) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, kRefusedError, opened.error().message.c_str());
    }
  }

  GDBusConnection* connection_;
  LaunchHandlers handlers_;
  guint registration_ = 0;
};

Result<GDBusConnection*> connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* connection = nullptr;
  if (address) {
    // A private connection: the shared one ends the process when the bus goes.
    connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!connection) {
    std::string text = trf("cannot connect to the session bus: {}", one_line(error));
    g_error_free(error);
    return fail(text);
  }
  return connection;
}

Result<guint32> request_name(GDBusConnection* connection, const std::string& bus_name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!reply) {
    std::string text = "cannot claim " + bus_name + " on the session bus: " + one_line(error);
    g_error_free(error);
    return fail(text);
  }
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

// Asks the holder of `bus_name` to present its window, or to open `address`.
// Nothing when nobody holds the name any more (the holder has just ended).
Result<std::optional<OtherInstance>> ask_holder(GDBusConnection* connection, const std::string& bus_name,
                                                const std::string& address) {
  constexpr int kAnswerTimeoutMs = 10000;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  if (startup_id && *startup_id && g_utf8_validate(startup_id, -1, nullptr)) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  }
  GVariant* arguments = nullptr;
  if (address.empty()) {
    arguments = g_variant_new("(a{sv})", &platform_data);
  } else {
    const char* uris[] = {address.c_str(), nullptr};
    arguments = g_variant_new("(^asa{sv})", uris, &platform_data);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, bus_name.c_str(), object_path_for(bus_name).c_str(), "org.freedesktop.Application",
      address.empty() ? "Activate" : "Open", arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAnswerTimeoutMs, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return OtherInstance{};
  }
  gchar* remote = g_dbus_error_get_remote_error(error);
  bool refused = g_strcmp0(remote, kRefusedError) == 0;
  g_free(remote);
  if (refused) {
    g_dbus_error_strip_remote_error(error);
    OtherInstance other{one_line(error)};
    g_error_free(error);
    return other;
  }
  bool gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  std::string text = "another instance holds this profile folder but did not answer: " + one_line(error);
  g_error_free(error);
  if (gone) return std::optional<OtherInstance>();
  return fail(text);
}

}  // namespace

Result<InstanceOutcome> claim_instance(const std::string& bus_name, LaunchHandlers handlers,
                                       const std::string& address) {
  GDBusConnection* connection = BW_TRY(connect_session_bus());
  auto claim = std::make_unique<BusClaim>(connection, std::move(handlers));
  BW_TRY(claim->export_object(object_path_for(bus_name)));
  // The holder may end between our request and our call: then the name is free
  // again and the next round claims it.
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    const guint32 code = BW_TRY(request_name(connection, bus_name));
    if (code == kPrimaryOwner || code == kAlreadyOwner) return InstanceOutcome(std::move(claim));
    auto answered = BW_TRY(ask_holder(connection, bus_name, address));
    if (answered) return InstanceOutcome(std::move(*answered));
  }
  return fail("cannot claim " + bus_name + " on the session bus: its holders keep changing");
}

}  // namespace bw::platform
