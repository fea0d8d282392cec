#include "platform/gtk/webview_gtk.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/browser_keys_gtk.hpp"
#include "platform/gtk/context_menu_gtk.hpp"
#include "platform/gtk/crash_gtk.hpp"
#include "platform/gtk/dragdrop_gtk.hpp"
#include "platform/gtk/find_bar_gtk.hpp"
#include "platform/gtk/load_failure_gtk.hpp"
#include "platform/gtk/permission_gtk.hpp"
#include "platform/gtk/scheme_gtk.hpp"
#include "platform/gtk/ui_loop_gtk.hpp"
#include "platform/script_batch.hpp"

namespace bw::platform {
namespace {

class GtkWebViewImpl;

// The web views with statements waiting for the end of the turn. UI thread only.
std::vector<GtkWebViewImpl*> g_batching;

class GtkWebViewImpl final : public WebView {
 public:
  GtkWebViewImpl(WebKitWebView* view, WindowGtk& window, WebviewOptions o)
      : view_(view), window_(window), options_(std::move(o)) {
    g_object_ref_sink(view_);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&GtkWebViewImpl::on_user_message), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebViewImpl::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebViewImpl::on_load_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&GtkWebViewImpl::on_tls_failed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebViewImpl::on_create), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebViewImpl::on_decide_policy), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWebViewImpl::on_close), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebViewImpl::on_script_dialog), this);
    // WebKit shows its questions as children of the web view: one going away
    // is the question answered.
    g_signal_connect(view_, "remove",
                     G_CALLBACK(+[](GtkContainer*, GtkWidget*, GtkWebViewImpl* self) { self->question_open_ = false; }),
                     this);
    if (const auto& bg = options_.background) {
      GdkRGBA rgba{(*bg)[0] / 255.0, (*bg)[1] / 255.0, (*bg)[2] / 255.0, (*bg)[3] / 255.0};
      webkit_web_view_set_background_color(view_, &rgba);
    }
    scheme_routes().add(view_, options_.schemes);
    // A menu bar coming or going changes the client size without a configure.
    g_signal_connect(view_, "size-allocate",
                     G_CALLBACK(+[](GtkWidget*, GdkRectangle*, GtkWebViewImpl* self) { self->window_.report_size(); }),
                     this);
  }

  ~GtkWebViewImpl() override {
    stop_close_wait();
    if (history_before_crash_) webkit_web_view_session_state_unref(history_before_crash_);
    keys_.reset();
    find_.reset();
    crash_.reset();
    prompts_.reset();
    std::erase(g_batching, this);
    // Statements that never went out count as run, as WebKit's would for a
    // page that went away.
    for (Waiting& w : waiting_) {
      if (w.ran) gtk_post(std::move(w.ran));
      if (w.done) gtk_post([done = std::move(w.done)] { done(false); });
    }
    scheme_routes().remove(view_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }

  const std::string& label() const override { return options_.label; }

  std::string current_url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  void load(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

  void evaluate(std::string script) override { evaluate_or_wait(std::move(script), nullptr); }

  void evaluate(std::string script, std::function<void()> ran) override {
    evaluate_or_wait(std::move(script), std::move(ran));
  }

  void evaluate_in(const DocumentRef& document, std::string script, std::function<void(bool)> done) override {
    if (!ui_turn_running()) {
      evaluate_in_now(document, std::move(script), std::move(done));
      return;
    }
    if (waiting_.empty()) g_batching.push_back(this);
    waiting_.push_back({std::move(script), nullptr, document, std::move(done)});
  }

  // End of a turn of the UI queue: the waiting statements go out, in order,
  // each run of statements for the same document (or for the main frame) in
  // batches of its own.
  void flush() {
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    for (std::size_t first = 0; first < waiting.size();) {
      std::size_t end = first + 1;
      while (end < waiting.size() && waiting[end].document == waiting[first].document) ++end;
      flush_run(std::span(waiting).subspan(first, end - first));
      first = end;
    }
  }

  WebKitWebView* gtk() { return view_; }

  // WebKit runs the page's beforeunload handler and emits "close" once the page
  // (or the user, through WebKit's question) lets it go. A page that keeps its
  // web process busy never answers: after kCloseWait without a question the
  // window closes anyway. Once the question is shown, the user decides.
  bool ask_page_to_close() override {
    // The question is on the screen: the user answers it, however often the
    // close is asked for meanwhile.
    if (question_open_) return true;
    if (close_wait_ == 0) {
      close_wait_ = g_timeout_add(static_cast<guint>(kCloseWait.count()), &GtkWebViewImpl::on_close_wait, this);
    }
    webkit_web_view_try_close(view_);
    return true;
  }

  // The browser's parts around the page: the find bar and the hung-page bar
  // above it (packed after the web view, so they sit on top of it), the
  // browser keys, crash recovery and permission prompts.
  void add_browser_parts() {
    find_ = std::make_unique<FindBar>(view_, window_.content());
    keys_ = std::make_unique<BrowserKeys>(
        view_, window_.gtk(), *find_, [this](ReloadKind kind) { reload(kind); },
        [this] { window_.set_fullscreen(!window_.is_fullscreen()); });
    crash_ = std::make_unique<CrashWatch>(
        view_, window_.content(), options_.crash_page,
        [this](const std::string& html, const std::string& url) { show_crash_page(html, url); });
    prompts_ = std::make_unique<PermissionPrompts>(view_, window_.gtk(), options_.permissions);
  }

  PhysicalPosition position() const override {
    GtkWidget* widget = GTK_WIDGET(view_);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    if (top && top != widget) gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    int s = gtk_widget_get_scale_factor(widget);
    return {x * s, (y - window_.menu_bar_height()) * s};
  }

  void ask_permission(const std::string& origin, PermissionKind kind, Unanswered unanswered,
                      std::function<void(PermissionAnswer)> done) override {
    prompts_->ask_for(origin, kind, unanswered, std::move(done));
  }

  void run_editing_command(EditingCommand command) override {
    const char* name = WEBKIT_EDITING_COMMAND_COPY;
    switch (command) {
      case EditingCommand::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
      case EditingCommand::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
      case EditingCommand::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
      case EditingCommand::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
      case EditingCommand::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
      case EditingCommand::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
    }
    webkit_web_view_execute_editing_command(view_, name);
  }

  PhysicalSize size() const override {
    GtkWidget* widget = GTK_WIDGET(view_);
    int s = gtk_widget_get_scale_factor(widget);
    return {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget) * s),
            static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget) * s)};
  }

 private:
  struct Waiting {
    std::string script;
    std::function<void()> ran;
    std::optional<DocumentRef> document;  // none: the main frame
    std::function<void(bool)> done;       // for a document's statement
  };

  void flush_run(std::span<Waiting> run) {
    std::vector<std::string> statements;
    statements.reserve(run.size());
    for (Waiting& w : run) statements.push_back(std::move(w.script));
    const std::optional<DocumentRef> document = run.front().document;
    std::size_t next = 0;
    for (ScriptBatch& batch : batch_scripts(std::move(statements))) {
      std::vector<std::function<void()>> ran;
      std::vector<std::function<void(bool)>> done;
      for (std::size_t k = next; k < next + batch.count; ++k) {
        if (run[k].ran) ran.push_back(std::move(run[k].ran));
        if (run[k].done) done.push_back(std::move(run[k].done));
      }
      next += batch.count;
      if (document) {
        evaluate_in_now(*document, std::move(batch.script),
                        done.empty() ? std::function<void(bool)>()
                                     : [done = std::move(done)](bool r) {
                                         for (const auto& d : done) d(r);
                                       });
      } else if (ran.empty()) {
        evaluate_now(batch.script, nullptr);
      } else {
        evaluate_now(batch.script, [ran = std::move(ran)] {
          for (const auto& r : ran) r();
        });
      }
    }
  }

  // The web process runs the statement in the document, if its frame still
  // shows it (see the web-process extension); `done` hears whether it did.
  void evaluate_in_now(const DocumentRef& document, std::string script, std::function<void(bool)> done) {
    // The script goes as bytes with its terminating zero, without a copy: a
    // string would be copied and checked for UTF-8 once more on each side.
    auto* text = new std::string(std::move(script));
    GBytes* bytes = g_bytes_new_with_free_func(text->c_str(), text->size() + 1,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GVariant* params = g_variant_new("(ss@ay)", document.token.c_str(), document.origin.c_str(),
                                     g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    g_bytes_unref(bytes);
    if (!done) {
      webkit_web_view_send_message_to_page(view_, webkit_user_message_new("bw-eval", params), nullptr, nullptr,
                                           nullptr);
      return;
    }
    auto* pending = new std::function<void(bool)>(std::move(done));
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new("bw-eval-ack", params), nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
          WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          bool ran = false;
          if (reply) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            ran = answer && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(answer);
            g_object_unref(reply);
          }
          (*done)(ran);
        },
        pending);
  }

  void evaluate_or_wait(std::string script, std::function<void()> ran) {
    if (!ui_turn_running()) {
      evaluate_now(script, std::move(ran));
      return;
    }
    if (waiting_.empty()) g_batching.push_back(this);
    waiting_.push_back({std::move(script), std::move(ran)});
  }

  void evaluate_now(const std::string& script, std::function<void()> ran) {
    if (!ran) {
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      return;
    }
    // WebKit completes every evaluation, with an error when the page went away.
    auto* done = new std::function<void()>(std::move(ran));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value) g_object_unref(value);
          (*ran)();
        },
        done);
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, GtkWebViewImpl* self) {
    const char* name = webkit_user_message_get_name(message);
    PostedMessage posted;
    if (g_strcmp0(name, "bw-stale") == 0) {
      posted.stale = true;
    } else if (g_strcmp0(name, "bw-ipc") == 0) {
      GVariant* params = webkit_user_message_get_parameters(message);
      if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sssxx)"))) return TRUE;
      const char* text = nullptr;
      const char* origin = nullptr;
      const char* token = nullptr;
      gint64 callback = -1, error = -1;
      g_variant_get(params, "(&s&s&sxx)", &text, &origin, &token, &callback, &error);
      posted.text = text;
      posted.document = {token, origin};
      // The extension sends -1 for an id the page did not give as a u32.
      if (callback >= 0 && error >= 0) {
        posted.callback = static_cast<std::uint32_t>(callback);
        posted.error = static_cast<std::uint32_t>(error);
      }
    } else {
      return FALSE;
    }
    if (self->options_.on_message) self->options_.on_message(std::move(posted));
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, GtkWebViewImpl* self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (self->replacement_pending_) {
        self->replacement_pending_ = false;
        if (WebKitWebViewSessionState* history = std::exchange(self->history_before_crash_, nullptr)) {
          webkit_web_view_restore_session_state(view, history);
          webkit_web_view_session_state_unref(history);
        }
      } else {
        self->stand_in_url_.reset();
        if (self->crash_) self->crash_->page_committed();
        if (self->options_.on_page_committed) {
          const char* uri = webkit_web_view_get_uri(view);
          self->options_.on_page_committed(uri ? uri : "");
        }
      }
    }
    if (event == WEBKIT_LOAD_FINISHED && self->options_.on_load_finished) {
      const char* uri = webkit_web_view_get_uri(view);
      self->options_.on_load_finished(uri ? uri : "");
    }
  }

  // Shows `page` at the failed address in place of WebKit's own error page.
  bool replace_failed_page(const LoadFailure& failure) {
    if (!options_.on_load_failed) return false;
    std::optional<std::string> page = options_.on_load_failed(failure);
    if (!page) return false;
    show_stand_in(*page, failure.url);
    return true;
  }

  // A stand-in page (offline, crashed) reloads the address it stands for.
  void reload(ReloadKind kind) {
    if (stand_in_url_) {
      webkit_web_view_load_uri(view_, stand_in_url_->c_str());
    } else if (kind == ReloadKind::BypassingCache) {
      webkit_web_view_reload_bypass_cache(view_);
    } else {
      webkit_web_view_reload(view_);
    }
  }

  // After a crash the web view starts a new web process, whose first load adds
  // a history entry even at the crashed page's own address: the history as it
  // was is put back once the crash page is shown, so the crash page takes the
  // crashed page's entry and Back goes where it went before.
  void show_crash_page(const std::string& html, const std::string& url) {
    if (history_before_crash_) webkit_web_view_session_state_unref(history_before_crash_);
    history_before_crash_ = webkit_web_view_get_session_state(view_);
    show_stand_in(html, url);
  }

  // Shows `html` in place of the page at `url`; reloading loads `url` again.
  void show_stand_in(const std::string& html, const std::string& url) {
    replacement_pending_ = true;
    stand_in_url_ = url;
    webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), url.c_str());
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 GtkWebViewImpl* self) {
    // The web view would show its error page at the failed address, and a
    // document at one of the shell's own addresses counts as the shell's own
    // page (a server's redirect there fails so): nothing is shown instead, and
    // the window keeps the page it had.
    if (self->is_own_address(uri)) return TRUE;
    LoadFailure failure{uri ? uri : "", failure_kind(error), error && error->message ? error->message : ""};
    return self->replace_failed_page(failure) ? TRUE : FALSE;
  }

  // Certificate errors are reported, never allowed: nothing here makes an
  // exception for the host.
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                GtkWebViewImpl* self) {
    LoadFailure failure{uri ? uri : "", LoadFailureKind::Tls, certificate_problem(errors)};
    return self->replace_failed_page(failure) ? TRUE : FALSE;
  }

  static void on_close(WebKitWebView*, GtkWebViewImpl* self) {
    self->stop_close_wait();
    if (self->options_.on_close) self->options_.on_close();
  }

  static gboolean on_close_wait(gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    self->close_wait_ = 0;
    if (self->options_.on_close) self->options_.on_close();
    return G_SOURCE_REMOVE;
  }

  void stop_close_wait() {
    if (close_wait_ != 0) g_source_remove(std::exchange(close_wait_, 0));
  }

  // The page answered a close with WebKit's "leave this page?" question: the
  // user's answer decides from here, however long it takes. WebKit shows it.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, GtkWebViewImpl* self) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      self->stop_close_wait();
      self->question_open_ = true;
    }
    return FALSE;
  }

  // A page's request for a new window: refused, nothing opens.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, GtkWebViewImpl*) {
    return nullptr;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, GtkWebViewImpl* self) {
    if (self->follows_link_scheme(decision, type)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_file_drop_navigation(decision)) {
      // The shell takes file drops over the web view and reports them as window
      // events; the web view opening the dropped file would replace the page.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->is_foreign_own_page_load(decision)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // Whether `uri` is on one of the schemes this web view serves itself: the
  // shell's own pages and its bridge.
  bool is_own_address(const char* uri) const {
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    bool own = scheme && std::ranges::any_of(options_.schemes, [scheme](const SchemeRegistration& s) {
      return g_ascii_strcasecmp(scheme, s.scheme.c_str()) == 0;
    });
    g_free(scheme);
    return own;
  }

  // A navigation of the window or of any frame in it to one of the shell's own
  // addresses that neither the shell nor one of its own pages asked for: a
  // remote page must never get the shell's pages loaded anywhere, since a
  // document at such an address counts as the shell's own. The web view asks
  // for every frame's navigation here but names neither the frame nor who
  // started it. What it does tell: when the program loads an address (the web
  // view's load, reload and history calls, a web driver's navigation) the web
  // view's address is already the requested one while it asks; for a page's
  // own navigation it is still the address of the document in the window.
  // So a request to an own address goes ahead when it is the load the program
  // asked for, or when the window shows one of the shell's own pages.
  bool is_foreign_own_page_load(WebKitPolicyDecision* decision) const {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!is_own_address(uri)) return false;
    const char* shown = webkit_web_view_get_uri(view_);
    return !(shown && (g_strcmp0(shown, uri) == 0 || is_own_address(shown)));
  }

  // A navigation to the link scheme, in this window or a new one: handed to the
  // shell once the decision is made.
  bool follows_link_scheme(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (options_.link_scheme.empty() || !options_.on_link_scheme ||
        (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
      return false;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    bool ours = scheme && g_ascii_strcasecmp(scheme, options_.link_scheme.c_str()) == 0;
    g_free(scheme);
    if (ours) gtk_post([handler = options_.on_link_scheme, url = std::string(uri)] { handler(url); });
    return ours;
  }

  // A file dropped on a page that does not handle drops makes WebKit load it as
  // a main-frame navigation that no link, script or user typing started.
  static bool is_file_drop_navigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && g_str_has_prefix(uri, "file:") &&
           webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  }

  // How long a close waits for a page that neither lets go nor asks the user.
  static constexpr std::chrono::milliseconds kCloseWait{5000};

  WebKitWebView* view_;
  WindowGtk& window_;  // holds this web view, so outlives it
  WebviewOptions options_;
  std::vector<Waiting> waiting_;
  // The next commit is the page that `on_load_failed` gave.
  bool replacement_pending_ = false;
  // The address that the stand-in page shown now stands for.
  std::optional<std::string> stand_in_url_;
  guint close_wait_ = 0;  // the timeout of a close waiting for the page
  bool question_open_ = false;  // WebKit's "leave this page?" is on the screen
  // The history when the page crashed, until the crash page is shown.
  WebKitWebViewSessionState* history_before_crash_ = nullptr;
  std::unique_ptr<FindBar> find_;
  std::unique_ptr<BrowserKeys> keys_;
  std::unique_ptr<CrashWatch> crash_;
  std::unique_ptr<PermissionPrompts> prompts_;
};

}  // namespace

void flush_script_batches() {
  for (GtkWebViewImpl* view : std::exchange(g_batching, {})) view->flush();
}

std::unique_ptr<WebView> attach_webview(WebKitWebView* view, WindowGtk& window, WebviewOptions options) {
  auto impl = std::make_unique<GtkWebViewImpl>(view, window, std::move(options));
  gtk_box_pack_end(window.content(), GTK_WIDGET(view), TRUE, TRUE, 0);
  impl->add_browser_parts();
  watch_file_drags(GTK_WIDGET(view), window.event_callback());
  leave_out_dead_menu_items(view);
  return impl;
}

}  // namespace bw::platform
