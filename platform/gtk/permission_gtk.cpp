#include "platform/gtk/permission_gtk.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/i18n.hpp"
#include "base/url.hpp"

namespace bw::platform {
namespace {

// What a request asks for; empty for a kind the shell never grants.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Location};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::ScreenCapture};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    return kinds;
  }
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PermissionKind::PointerLock};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {PermissionKind::ProtectedMedia};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {PermissionKind::DeviceList};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::Clipboard};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return {PermissionKind::StorageAccess};
  // Notifications: the page's Notification object is the shell's own, which
  // never asks the web view; plug-in installs: the shell installs nothing.
  return {};
}

std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  auto url = Url::parse(uri ? uri : "");
  return url ? url->origin() : "null";
}

void answer(WebKitPermissionRequest* request, PermissionAnswer a) {
  if (a == PermissionAnswer::Allow) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
}

// A dialog of the window: transient for it and modal (the dialog's flags give
// that), kept out of the task bar, and with a title bar of its own. A window
// manager's frame carries the manager's buttons (openbox puts minimise and
// maximise on every window, whatever the window asks); the dialog's own bar
// shows what GTK gives a modal dialog of a window: the title and a close
// button, which answers as Escape does.
void keep_to_window(GtkWidget* dialog, const char* title) {
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_widget_show(bar);
  gtk_window_set_titlebar(GTK_WINDOW(dialog), bar);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), TRUE);
}

// One open prompt; owned by its dialog. It answers the web view's `request`,
// or `answered_with` for a question of the shell's own.
struct Prompt {
  WebKitPermissionRequest* request;
  std::weak_ptr<PermissionMemory> memory;
  std::string origin;
  std::vector<PermissionKind> kinds;
  bool answered = false;
  std::function<void(PermissionAnswer)> answered_with = nullptr;
};

void answer(Prompt* p, PermissionAnswer a) {
  if (p->request) answer(p->request, a);
  if (p->answered_with) std::exchange(p->answered_with, nullptr)(a);
}

enum PromptResponse { kAllow = 1, kDeny = 2 };

void on_prompt_response(GtkDialog* dialog, gint response, Prompt* p) {
  p->answered = true;
  PermissionAnswer a = response == kAllow ? PermissionAnswer::Allow : PermissionAnswer::Deny;
  answer(p, a);
  // Escape or closing the prompt denies this request without remembering it;
  // the page may ask again later.
  if (response == kAllow || response == kDeny) {
    if (auto memory = p->memory.lock()) {
      for (PermissionKind kind : p->kinds) memory->remember(p->origin, kind, a);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_prompt(gpointer data) {
  auto* p = static_cast<Prompt*>(data);
  if (!p->answered) answer(p, PermissionAnswer::Deny);
  if (p->request) g_object_unref(p->request);
  delete p;
}

void ask(GtkWindow* window, Prompt* p) {
  std::string question = permission_question(p->origin, p->kinds);
  GtkWidget* dialog = gtk_message_dialog_new(window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      tr("Your answer is remembered for this site. To change it later, right-click the page and choose "
         "“Site permissions…”."));
  keep_to_window(dialog, tr("Permission request"));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), tr("_Deny"), kDeny, tr("_Allow"), kAllow, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDeny);
  g_object_set_data_full(G_OBJECT(dialog), "bw-prompt", p, &free_prompt);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_prompt_response), p);
  gtk_window_present(GTK_WINDOW(dialog));
}

// The site permissions' button that reloads the page, besides Close.
enum SiteResponse { kReload = 1 };

// One kind's row in the site permissions: its state, and the buttons that
// change it; owned by the row's state label.
struct Row {
  std::weak_ptr<PermissionMemory> memory;
  std::string origin;
  PermissionKind kind;
  GtkWidget* state = nullptr;
  GtkWidget* allow = nullptr;
  GtkWidget* deny = nullptr;
  GtkWidget* forget = nullptr;
};

void show_state(Row* row, std::optional<PermissionAnswer> a) {
  gtk_label_set_text(GTK_LABEL(row->state), !a                             ? tr("Asks next time")
                                            : *a == PermissionAnswer::Allow ? tr("Allowed")
                                                                             : tr("Denied"));
  gtk_widget_set_sensitive(row->allow, a != PermissionAnswer::Allow);
  gtk_widget_set_sensitive(row->deny, a != PermissionAnswer::Deny);
  gtk_widget_set_sensitive(row->forget, a.has_value());
}

// A click on a row's button: the memory changes at once, so the next request
// of the site gets the new answer, in this run and the next ones.
void change(GtkButton* button, Row* row) {
  auto memory = row->memory.lock();
  if (!memory) return;
  GtkWidget* b = GTK_WIDGET(button);
  if (b == row->forget) {
    memory->forget(row->origin, row->kind);
  } else {
    memory->remember(row->origin, row->kind, b == row->allow ? PermissionAnswer::Allow : PermissionAnswer::Deny);
  }
  show_state(row, memory->recall(row->origin, row->kind));
  gtk_dialog_set_response_sensitive(GTK_DIALOG(gtk_widget_get_toplevel(b)), kReload, TRUE);
}

void add_row(GtkGrid* grid, int line, Row* row, PermissionAnswer a) {
  GtkWidget* name = gtk_label_new(permission_kind_label(row->kind));
  gtk_label_set_xalign(GTK_LABEL(name), 0);
  gtk_widget_set_hexpand(name, TRUE);
  row->state = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(row->state), 0);
  gtk_label_set_width_chars(GTK_LABEL(row->state), 14);
  row->allow = gtk_button_new_with_mnemonic(tr("_Allow"));
  row->deny = gtk_button_new_with_mnemonic(tr("_Deny"));
  row->forget = gtk_button_new_with_mnemonic(tr("_Forget"));
  gtk_widget_set_tooltip_text(row->forget, tr("Forget the answer: the site asks again next time"));
  g_object_set_data_full(G_OBJECT(row->state), "bw-row", row, [](gpointer r) { delete static_cast<Row*>(r); });
  GtkWidget* cells[] = {name, row->state, row->allow, row->deny, row->forget};
  for (int column = 0; column < 5; ++column) gtk_grid_attach(grid, cells[column], column, line, 1, 1);
  for (GtkWidget* b : {row->allow, row->deny, row->forget}) g_signal_connect(b, "clicked", G_CALLBACK(&change), row);
  show_state(row, a);
}

// The remembered answers of `origin`, each with its state, to allow, deny or
// forget one by one.
void show_site_permissions(WebKitWebView* view, GtkWindow* window, const std::shared_ptr<PermissionMemory>& memory,
                           const std::string& origin) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      nullptr, window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), tr("_Reload page"),
      kReload, tr("_Close"), GTK_RESPONSE_CLOSE, nullptr);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), kReload, FALSE);
  keep_to_window(dialog, tr("Site permissions"));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  GtkWidget* heading = gtk_label_new(tr("The answers remembered for this site:"));
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  GtkWidget* site = gtk_label_new(origin.c_str());
  gtk_label_set_xalign(GTK_LABEL(site), 0);
  gtk_label_set_selectable(GTK_LABEL(site), TRUE);
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(site), bold);
  pango_attr_list_unref(bold);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  int line = 0;
  for (auto [kind, a] : memory->remembered(origin)) add_row(GTK_GRID(grid), line++, new Row{memory, origin, kind}, a);
  GtkWidget* note = gtk_label_new(
      tr("A change applies to the site's next request. A page that has asked already gets it once reloaded."));
  gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(note), 50);
  gtk_label_set_xalign(GTK_LABEL(note), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(note), "dim-label");
  for (GtkWidget* w : {heading, site, grid, note}) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);
  // WebKit answers a document's later location requests with the document's
  // first answer (it does not ask again), so a change reaches a page that has
  // asked once the page is reloaded: the dialog offers that after a change.
  g_object_set_data_full(G_OBJECT(dialog), "bw-view", g_object_ref(view), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                     if (response == kReload) {
                       webkit_web_view_reload(WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(d), "bw-view")));
                     }
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// The remembered kind behind a page's `navigator.permissions.query` name.
std::optional<PermissionKind> queried_kind(const char* name) {
  std::string_view n = name ? name : "";
  if (n == "geolocation") return PermissionKind::Location;
  if (n == "camera") return PermissionKind::Camera;
  if (n == "microphone") return PermissionKind::Microphone;
  return std::nullopt;
}

}  // namespace

PermissionPrompts::PermissionPrompts(WebKitWebView* view, GtkWindow* window, std::shared_ptr<PermissionMemory> memory)
    : view_(view), window_(window), memory_(std::move(memory)) {
  g_signal_connect(view_, "permission-request", G_CALLBACK(&PermissionPrompts::on_request), this);
  g_signal_connect(view_, "query-permission-state", G_CALLBACK(&PermissionPrompts::on_query), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&PermissionPrompts::on_context_menu), this);
}

PermissionPrompts::~PermissionPrompts() { g_signal_handlers_disconnect_by_data(view_, this); }

void PermissionPrompts::ask_for(const std::string& origin, PermissionKind kind, Unanswered unanswered,
                                std::function<void(PermissionAnswer)> done) {
  if (!memory_ || origin == "null") return done(PermissionAnswer::Deny);
  if (auto remembered = memory_->recall(origin, kind)) return done(*remembered);
  if (unanswered == Unanswered::Deny) return done(PermissionAnswer::Deny);
  ask(window_, new Prompt{nullptr, memory_, origin, {kind}, false, std::move(done)});
}

gboolean PermissionPrompts::on_request(WebKitWebView* view, WebKitPermissionRequest* request, PermissionPrompts* self) {
  std::vector<PermissionKind> kinds = kinds_of(request);
  std::string origin = page_origin(view);
  // An opaque origin has nothing to show the user or to remember answers by.
  if (kinds.empty() || !self->memory_ || origin == "null") {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  if (auto remembered = recall_all(*self->memory_, origin, kinds)) {
    answer(request, *remembered);
    return TRUE;
  }
  ask(self->window_, new Prompt{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), self->memory_, origin, kinds});
  return TRUE;
}

// The way back from an answer: the page's menu offers the site's remembered
// answers wherever there are some, for the origin the page had when the menu
// opened.
gboolean PermissionPrompts::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                            WebKitHitTestResult*, PermissionPrompts* self) {
  std::string origin = page_origin(view);
  if (!self->memory_ || origin == "null" || self->memory_->remembered(origin).empty()) return FALSE;
  struct Target {
    WebKitWebView* view;
    GtkWindow* window;
    std::weak_ptr<PermissionMemory> memory;
    std::string origin;
  };
  GSimpleAction* action = g_simple_action_new("site-permissions", nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, Target* t) {
        if (auto memory = t->memory.lock()) show_site_permissions(t->view, t->window, memory, t->origin);
      }),
      new Target{view, self->window_, self->memory_, origin}, +[](gpointer p, GClosure*) { delete static_cast<Target*>(p); },
      GConnectFlags(0));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), tr("Site permissions…"), nullptr));
  g_object_unref(action);
  return FALSE;
}

// A page asking what it would get answers from the remembered choices, so it
// can tell "ask" from "denied" as in a browser.
gboolean PermissionPrompts::on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, PermissionPrompts* self) {
  std::optional<PermissionKind> kind = queried_kind(webkit_permission_state_query_get_name(query));
  if (!kind || !self->memory_) return FALSE;
  std::optional<PermissionAnswer> a = self->memory_->recall(page_origin(view), *kind);
  webkit_permission_state_query_finish(query, !a                           ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *a == PermissionAnswer::Allow ? WEBKIT_PERMISSION_STATE_GRANTED
                                                                               : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

}  // namespace bw::platform
