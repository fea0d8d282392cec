// The session's services on its buses: `org.freedesktop.ScreenSaver` (Inhibit,
// GetSessionIdleTime, GetActive) on the session bus, the desktop portal's
// Inhibit where there is no screen saver service, and logind's `LockedHint` for
// the caller's own session on the system bus.
#include <gio/gio.h>

#include <memory>

#include "platform/session.hpp"

namespace bw::platform {
namespace {

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr guint32 kPortalInhibitIdle = 8;

// The process's shared connection to `type`, or nullptr; connected once, on
// first use, and kept (it lives for the whole process).
GDBusConnection* bus(GBusType type) {
  // Nothing guards these statics with a lock, so callers have to stay on one thread.
  static GDBusConnection* session = nullptr;
  static GDBusConnection* system = nullptr;
  static bool tried_session = false, tried_system = false;
  GDBusConnection*& held = type == G_BUS_TYPE_SESSION ? session : system;
  bool& tried = type == G_BUS_TYPE_SESSION ? tried_session : tried_system;
  if (!tried) {
    // Set before connecting, so a failed attempt counts too: later calls get nullptr at once
    // instead of trying to connect again.
    tried = true;
    // A local socket: connecting does not wait on any service.
    held = g_bus_get_sync(type, nullptr, nullptr);
    // GIO ends the process by default when a connection from g_bus_get_sync closes; with this off,
    // losing the bus makes later calls fail instead.
    if (held) g_dbus_connection_set_exit_on_close(held, FALSE);
  }
  return held;
}

using Reply = std::function<void(GVariant* reply)>;  // nullptr on failure; not kept

// Runs `reply` once: with the answer, or with nullptr on an error, a timeout after 5000 ms or a
// missing bus. With no connection it runs before call() returns, otherwise later from the main
// loop, so callers must cope with both orders. NO_AUTO_START makes a service that is not running
// an error rather than launching it. A floating `parameters` is consumed on either path.
void call(GBusType type, const char* name, const char* path, const char* interface, const char* method,
          GVariant* parameters, Reply reply) {
  GDBusConnection* connection = bus(type);
  if (!connection) {
    // A fresh g_variant_new value is floating; sinking it first turns that into a real reference,
    // which the unref then drops. On the other path g_dbus_connection_call does the sinking.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return reply(nullptr);
  }
  g_dbus_connection_call(connection, name, path, interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer data) {
                           // Takes back the Reply allocated with `new` below, so it is freed once
                           // it has run.
                           std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
                           GError* error = nullptr;
                           GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (error) g_error_free(error);
                           (*reply)(value);
                           if (value) g_variant_unref(value);
                         },
                         new Reply(std::move(reply)));
}

// Released when the last holder lets go: an inhibit whose answer is still on
// its way is let go as the answer comes.
struct Held {
  enum class Kind { ScreenSaver, Portal };
  Kind kind = Kind::ScreenSaver;
  // Meaningful for ScreenSaver alone; a portal hold leaves it 0 and is identified by `request`.
  guint32 cookie = 0;
  std::string request;  // the portal's request object
  // Sends the release without waiting and ignores the answer. Nothing records that it was sent, so
  // a second call would send it again; BusInhibit calls it once, from its destructor.
  void release() const {
    if (kind == Kind::ScreenSaver) {
      call(G_BUS_TYPE_SESSION, kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit",
           g_variant_new("(u)", cookie), [](GVariant*) {});
    } else {
      call(G_BUS_TYPE_SESSION, kPortal, request.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
           [](GVariant*) {});
    }
  }
};

// Ties the release to an object's lifetime. Held is a plain value without a destructor of its own,
// so the temporaries it is built from and moved through release nothing.
class BusInhibit final : public ScreenInhibit {
 public:
  explicit BusInhibit(Held held) : held_(std::move(held)) {}
  ~BusInhibit() override { held_.release(); }

 private:
  Held held_;
};

// The second and last attempt, made by inhibit_screen when the screen saver gives no usable
// answer; a failure here is therefore what `done` hears.
void inhibit_through_portal(const std::string& reason, InhibitDone done) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
  call(G_BUS_TYPE_SESSION, kPortal, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit",
       g_variant_new("(su@a{sv})", "", kPortalInhibitIdle, g_variant_builder_end(&options)),
       [done = std::move(done)](GVariant* reply) {
         // The type is checked before unpacking because g_variant_get requires a format that
         // matches the value; the null test has to come first.
         if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
           return done(fail("the session offers no way to keep the screen on"));
         }
         const gchar* request = nullptr;
         // "&o" lends a pointer into `reply` instead of copying. Held's std::string makes the copy
         // before call() drops the reply.
         g_variant_get(reply, "(&o)", &request);
         done(std::make_unique<BusInhibit>(Held{Held::Kind::Portal, 0, request}));
       });
}

}  // namespace

// Tries the screen saver service first and the portal second, so `done` gets one result after at
// most two requests, each limited to 5000 ms. The strings are copied into the message; `reason` is
// also captured because the portal attempt needs it again. For example, a reply of (17) becomes a
// hold with cookie 17, and destroying that hold sends UnInhibit(17).
void inhibit_screen(std::string app_name, std::string reason, InhibitDone done) {
  call(G_BUS_TYPE_SESSION, kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit",
       g_variant_new("(ss)", app_name.c_str(), reason.c_str()),
       [reason, done = std::move(done)](GVariant* reply) mutable {
         if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
           return inhibit_through_portal(reason, std::move(done));
         }
         guint32 cookie = 0;
         g_variant_get(reply, "(u)", &cookie);
         done(std::make_unique<BusInhibit>(Held{Held::Kind::ScreenSaver, cookie, {}}));
       });
}

// Asks one question after another, each reply starting the next step, and calls `done` once at the
// end. The shared `presence` is kept alive by the lambdas in flight. A question that fails leaves
// its field as SessionPresence initialises it, so `done` hears no error. With neither bus
// connected, the whole chain runs before this function returns.
void read_presence(std::function<void(SessionPresence)> done) {
  auto presence = std::make_shared<SessionPresence>();
  auto finish = [presence, done = std::move(done)] { done(*presence); };
  // The idle time, in seconds.
  call(G_BUS_TYPE_SESSION, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetSessionIdleTime", nullptr,
       [presence, finish](GVariant* reply) {
         // A missing or unexpected answer skips just the idle time; the lock is still asked for
         // below.
         if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
           guint32 seconds = 0;
           g_variant_get(reply, "(u)", &seconds);
           presence->idle = std::chrono::seconds(seconds);
         }
         // The lock: logind's hint for this process's session, else the screen
         // saver's being active.
         call(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
              "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
              [presence, finish](GVariant* reply) {
                // Properties.Get wraps the property in a variant, so the reply is "(v)" and the
                // boolean sits one level further in.
                if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
                  GVariant* value = nullptr;
                  // "v" hands out a new reference, which the unref below balances.
                  g_variant_get(reply, "(v)", &value);
                  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) presence->locked = g_variant_get_boolean(value);
                  g_variant_unref(value);
                  return finish();
                }
                // Reached when logind gave no property at all, for instance because the system bus
                // is missing.
                call(G_BUS_TYPE_SESSION, kScreenSaver, kScreenSaverPath, kScreenSaver, "GetActive", nullptr,
                     [presence, finish](GVariant* reply) {
                       if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
                         // A gboolean is an int, and "b" writes that many bytes, so a C++ bool
                         // could not be passed here.
                         gboolean active = FALSE;
                         g_variant_get(reply, "(b)", &active);
                         presence->locked = active;
                       }
                       finish();
                     });
              });
       });
}

// GDBus queues outgoing messages and writes them from a worker thread. This blocks until they are
// written, so a release sent just before the process exits, such as UnInhibit, still leaves.
void flush_session() {
  if (GDBusConnection* connection = bus(G_BUS_TYPE_SESSION)) g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

}  // namespace bw::platform
