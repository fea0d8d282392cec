// Notices that answer: a `Notify` call that names its actions, the server's
// signals (`ActionInvoked`, `ActivationToken`, `NotificationClosed`) matched to
// the notice by its id, replacement by tag and withdrawal by key.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <set>

#include "base/i18n.hpp"
#include "platform/linux/notifications_linux.hpp"
#include "platform/notifications.hpp"
#include "platform/ui.hpp"

namespace bw::platform {
namespace {

using linux_notifications::kBusName;
using linux_notifications::kInterface;
using linux_notifications::kObjectPath;

using Invoked = std::function<void(const std::string& action, const std::string& token)>;

// One notice the server shows, by its id.
struct Shown {
  std::string key;      // the page's name for it, or empty
  std::string tag_key;  // empty: no tag
  std::string token;    // the last activation token the server sent for it
  Invoked invoked;
  std::function<void()> closed;
};

// UI thread only, for the whole process.
struct Server {
  GDBusConnection* bus = nullptr;  // the shared session connection, once there
  std::map<guint32, Shown> shown;
  std::map<std::string, guint32> by_key;  // 0 while the Notify call is on its way
  std::map<std::string, guint32> by_tag;
  std::set<std::string> withdrawn;  // keys withdrawn before their id came
};
Server& g_server = *new Server;

void forget(guint32 id) {
  auto it = g_server.shown.find(id);
  if (it == g_server.shown.end()) return;
  if (!it->second.key.empty()) g_server.by_key.erase(it->second.key);
  if (auto t = g_server.by_tag.find(it->second.tag_key); t != g_server.by_tag.end() && t->second == id) {
    g_server.by_tag.erase(t);
  }
  g_server.shown.erase(it);
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
               GVariant* parameters, gpointer) {
  guint32 id = 0;
  if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (auto it = g_server.shown.find(id); it != g_server.shown.end()) it->second.token = token;
  } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto it = g_server.shown.find(id);
    // A copy: the call may show or withdraw notices.
    if (it != g_server.shown.end() && it->second.invoked) {
      Invoked invoked = it->second.invoked;
      invoked(key, it->second.token);
    }
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = g_server.shown.find(id);
    if (it == g_server.shown.end()) return;
    std::function<void()> closed = std::move(it->second.closed);
    forget(id);
    if (closed) closed();
  }
}

void close_notice(guint32 id) {
  g_dbus_connection_call(g_server.bus, kBusName, kObjectPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// UI thread: runs `then` with the session bus, once it is connected; never when
// there is none.
void with_bus(std::function<void()> then) {
  if (g_server.bus) return then();
  auto* pending = new std::function<void()>(std::move(then));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
      g_error_free(error);
      return;
    }
    if (!g_server.bus) {
      // The shared connection would otherwise end the whole program when the
      // bus goes away; it lives for the whole process, and so does this.
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_server.bus = bus;
      g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, nullptr, kObjectPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, nullptr, nullptr);
    } else {
      g_object_unref(bus);
    }
    (*then)();
  }, pending);
}

struct Outgoing {
  DesktopNotification notice;
  std::vector<NotificationAction> actions;
  Shown shown;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Shown> shown(static_cast<Shown*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_error_free(error);
    if (!shown->key.empty()) {
      g_server.by_key.erase(shown->key);
      g_server.withdrawn.erase(shown->key);
    }
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (!shown->key.empty() && g_server.withdrawn.erase(shown->key)) {
    g_server.by_key.erase(shown->key);
    close_notice(id);
    return;
  }
  // A server that replaced a notice answers the old id: the old one's page
  // object hears nothing more, as in a browser.
  forget(id);
  if (!shown->key.empty()) g_server.by_key[shown->key] = id;
  if (!shown->tag_key.empty()) g_server.by_tag[shown->tag_key] = id;
  g_server.shown[id] = std::move(*shown);
}

void send(Outgoing out) {
  with_bus([out = std::move(out)]() mutable {
    guint32 replaces = 0;
    if (auto it = g_server.by_tag.find(out.shown.tag_key); !out.shown.tag_key.empty() && it != g_server.by_tag.end()) {
      replaces = it->second;
    }
    GVariant* parameters = linux_notifications::notify_parameters(out.notice, out.actions, replaces);
    g_dbus_connection_call(g_server.bus, kBusName, kObjectPath, kInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_reply,
                           new Shown(std::move(out.shown)));
  });
}

}  // namespace

namespace linux_notifications {

void show_page_notice(DesktopNotification notice, std::string key, std::string tag_key, NoticeReplies replies) {
  post_to_ui([notice = std::move(notice), key = std::move(key), tag_key = std::move(tag_key),
              replies = std::move(replies)]() mutable {
    if (!key.empty()) {
      // A second notice under one key (a page that reuses a handle) takes the name.
      g_server.by_key[key] = 0;
      g_server.withdrawn.erase(key);
    }
    Shown shown{key, std::move(tag_key), {}, nullptr, std::move(replies.closed)};
    shown.invoked = [clicked = std::move(replies.clicked)](const std::string& action, const std::string& token) {
      if (action == "default" && clicked) clicked(token);
    };
    // "default" is the click on the notice itself; servers that show it as a
    // button show this label.
    send({std::move(notice), {{"default", tr("Show")}}, std::move(shown)});
  });
}

void withdraw(std::string key) {
  post_to_ui([key = std::move(key)] {
    auto it = g_server.by_key.find(key);
    if (it == g_server.by_key.end()) return;
    if (it->second == 0) {
      g_server.withdrawn.insert(key);
      return;
    }
    guint32 id = it->second;
    // Withdrawn by the page: its own close() already tells it.
    forget(id);
    close_notice(id);
  });
}

}  // namespace linux_notifications

void show_notice_with_actions(DesktopNotification notice, std::vector<NotificationAction> actions,
                              NotificationActionInvoked invoked) {
  post_to_ui([notice = std::move(notice), actions = std::move(actions), invoked = std::move(invoked)]() mutable {
    Shown shown;
    if (invoked) {
      shown.invoked = [invoked = std::move(invoked)](const std::string& action, const std::string&) {
        invoked(action);
      };
    }
    send({std::move(notice), std::move(actions), std::move(shown)});
  });
}

}  // namespace bw::platform
