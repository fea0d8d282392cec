/*
 * Settles a page's permission requests from remembered answers or by asking the user. on_request()
 * works out the kinds and the origin, denies what cannot be asked, uses a remembered answer if
 * there is one, and otherwise opens a prompt. The prompt's response goes to the request and, for
 * an explicit choice, into the memory, where on_query() also looks without ever prompting. A
 * waiting request is owned by its Prompt and the Prompt by its dialog, so the end of the dialog
 * settles the request too.
 */
#include "platform/gtk/permission_gtk.hpp"

#include <string>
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
    // Tested first and returned alone, so a display request is never shown as a camera.
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::ScreenCapture};
    // One request may want both devices and then yields two kinds for a single prompt. With
    // neither, the list stays empty and the request is denied.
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

// A view without an address, or with one that does not parse, gives "null", which on_request()
// denies.
std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  auto url = Url::parse(uri ? uri : "");
  return url ? url->origin() : "null";
}

void answer(WebKitPermissionRequest* request, PermissionAnswer a) {
  if (a == PermissionAnswer::Allow) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
}

// One open prompt; owned by its dialog.
struct Prompt {
  // A reference of its own, taken in on_request() and released in free_prompt(). The memory is
  // held weakly, so an open prompt does not keep it alive.
  WebKitPermissionRequest* request;
  std::weak_ptr<PermissionMemory> memory;
  std::string origin;
  std::vector<PermissionKind> kinds;
  bool answered = false;
};

// GTK's own responses, such as the one for Escape, are negative, so they cannot be mistaken for
// these two.
enum PromptResponse { kAllow = 1, kDeny = 2 };

void on_prompt_response(GtkDialog* dialog, gint response, Prompt* p) {
  // Must be set before the dialog is destroyed, or free_prompt() would deny a request that already
  // has its answer.
  p->answered = true;
  PermissionAnswer a = response == kAllow ? PermissionAnswer::Allow : PermissionAnswer::Deny;
  answer(p->request, a);
  // Escape or closing the prompt denies this request without remembering it;
  // the page may ask again later.
  if (response == kAllow || response == kDeny) {
    // If the memory is gone, the request has still been answered; only the remembering is skipped.
    if (auto memory = p->memory.lock()) {
      // Kinds are stored one by one: allowing camera and microphone together leaves an answer for
      // each.
      for (PermissionKind kind : p->kinds) memory->remember(p->origin, kind, a);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the dialog is freed. If the parent window took the dialog down without a response, the
// request is denied here rather than left hanging.
void free_prompt(gpointer data) {
  auto* p = static_cast<Prompt*>(data);
  if (!p->answered) webkit_permission_request_deny(p->request);
  g_object_unref(p->request);
  delete p;
}

// Takes ownership of `p` and returns at once; the answer comes later through on_prompt_response().
void ask(GtkWindow* window, Prompt* p) {
  std::string question = permission_question(p->origin, p->kinds);
  // The question is passed as an argument to "%s", so a percent sign in it is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), tr("Permission request"));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), tr("_Deny"), kDeny, tr("_Allow"), kAllow, nullptr);
  // Pressing Enter without choosing denies.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDeny);
  g_object_set_data_full(G_OBJECT(dialog), "bw-prompt", p, &free_prompt);
  g_signal_connect(dialog, "response", G_CALLBACK(&on_prompt_response), p);
  gtk_window_present(GTK_WINDOW(dialog));
}

// The remembered kind behind a page's `navigator.permissions.query` name.
std::optional<PermissionKind> queried_kind(const char* name) {
  // A string_view must not be made from a null pointer. The comparison is exact, so "Camera"
  // matches nothing.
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
}

// The handlers carry a bare pointer to this object and must not outlive it. Open prompts may,
// since a Prompt does not refer back here.
PermissionPrompts::~PermissionPrompts() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean PermissionPrompts::on_request(WebKitWebView* view, WebKitPermissionRequest* request, PermissionPrompts* self) {
  std::vector<PermissionKind> kinds = kinds_of(request);
  std::string origin = page_origin(view);
  // An opaque origin has nothing to show the user or to remember answers by.
  if (kinds.empty() || !self->memory_ || origin == "null") {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // Needs no prompt when the memory already settles the request as a whole.
  if (auto remembered = recall_all(*self->memory_, origin, kinds)) {
    answer(request, *remembered);
    return TRUE;
  }
  // The user answers long after this handler has returned, so the request needs a reference of its
  // own until then. TRUE tells WebKit that the request is being dealt with.
  ask(self->window_, new Prompt{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), self->memory_, origin, kinds});
  return TRUE;
}

// A page asking what it would get answers from the remembered choices, so it
// can tell "ask" from "denied" as in a browser.
gboolean PermissionPrompts::on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, PermissionPrompts* self) {
  std::optional<PermissionKind> kind = queried_kind(webkit_permission_state_query_get_name(query));
  // FALSE leaves the query unfinished, for WebKit to answer in its own way.
  if (!kind || !self->memory_) return FALSE;
  std::optional<PermissionAnswer> a = self->memory_->recall(page_origin(view), *kind);
  // Nothing remembered is reported as "prompt", not as a denial.
  webkit_permission_state_query_finish(query, !a                           ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *a == PermissionAnswer::Allow ? WEBKIT_PERMISSION_STATE_GRANTED
                                                                               : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

}  // namespace bw::platform
