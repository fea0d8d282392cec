#include "bridge/host.hpp"

#include <fmt/format.h>

#include <atomic>

#include "base/log.hpp"
#include "bridge/channels.hpp"
#include "bridge/page_scripts.hpp"
#include "platform/ui.hpp"

namespace bw::bridge {

namespace names = event_names;

// A web view as commands see it from any thread. Statements are posted to the
// UI thread, whose queue keeps them in the order they were posted.
class LiveWebview final : public WebviewHandle, public std::enable_shared_from_this<LiveWebview> {
 public:
  LiveWebview(std::string label, std::string window_label, platform::WebView* view)
      : label_(std::move(label)), window_label_(std::move(window_label)), view_(view) {}

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }

  // True means queued, not run: if the page goes away before the task's turn, the script is
  // dropped without a report.
  bool evaluate(std::string script) override {
    if (gone_.load()) return false;
    // The captured shared pointer keeps the handle alive until the task runs, even after the host
    // has let go of it. This needs the object to be owned by a shared_ptr, as open() makes it.
    platform::post_to_ui([self = shared_from_this(), script = std::move(script)]() mutable {
      // Tested again because the page may have gone since the post. The flag is set on this same
      // thread, so it cannot change between the test and the use of the view.
      if (!self->gone_.load()) self->view_->evaluate(std::move(script));
    });
    return true;
  }

  // On false, `ran` is never called. Once true is returned, a page that goes before the task's
  // turn still gets `ran` called, without the script, so whoever waits for it is not left hanging.
  bool evaluate_then(std::string script, std::function<void()> ran) override {
    if (gone_.load()) return false;
    platform::post_to_ui([self = shared_from_this(), script = std::move(script), ran = std::move(ran)]() mutable {
      if (self->gone_.load()) return ran();
      self->view_->evaluate(std::move(script), std::move(ran));
    });
    return true;
  }

  // Any thread. The answer to a posted call, evaluated at once when this is the
  // UI thread and no posted task is waiting, as a bare posting program answers:
  // a turn of the loop less per call. A waiting task may carry a statement for
  // this page queued before the answer (an event the command emitted), so then
  // the answer queues behind it.
  void answer(std::string script) {
    if (platform::on_ui_thread() && platform::ui_queue_empty()) {
      if (!gone_.load()) view_->evaluate(std::move(script));
      return;
    }
    (void)evaluate(std::move(script));  // a gone page has no one to answer
  }

  // Any thread. `script` for one document of the page only (see
  // platform::WebView::evaluate_in); `done`, when given, hears whether it ran.
  bool evaluate_in(const platform::DocumentRef& document, std::string script) override {
    return evaluate_in(document, std::move(script), nullptr);
  }
  bool evaluate_in(const platform::DocumentRef& document, std::string script, std::function<void(bool)> done) {
    if (gone_.load()) return false;
    platform::post_to_ui([self = shared_from_this(), document, script = std::move(script),
                          done = std::move(done)]() mutable {
      if (!self->gone_.load()) return self->view_->evaluate_in(document, std::move(script), std::move(done));
      if (done) done(false);
    });
    return true;
  }

  // As answer(), for one document.
  void answer_in(const platform::DocumentRef& document, std::string script) {
    if (platform::on_ui_thread() && platform::ui_queue_empty()) {
      if (!gone_.load()) view_->evaluate_in(document, std::move(script), nullptr);
      return;
    }
    (void)evaluate_in(document, std::move(script), nullptr);  // a gone page has no one to answer
  }

  // UI thread: the native web view is about to be destroyed.
  void mark_gone() { gone_.store(true); }
  bool gone() const { return gone_.load(); }

 private:
  std::string label_;
  std::string window_label_;
  // Borrowed from the host's Open entry, which frees the view only after mark_gone.
  platform::WebView* view_;  // UI thread only, while !gone_
  std::atomic<bool> gone_{false};
};

// The web view as one call sees it: everything the call sends to the page (its
// answer, its channels' data, the listeners it adds) goes into the document
// that made the call and nowhere else, and is dropped once that document is
// gone, so a page that replaced it never receives any of it.
class DocumentView final : public WebviewHandle {
 public:
  DocumentView(std::shared_ptr<LiveWebview> live, platform::DocumentRef document)
      : live_(std::move(live)), document_(std::move(document)) {}

  const std::string& label() const override { return live_->label(); }
  const std::string& window_label() const override { return live_->window_label(); }

  bool evaluate(std::string script) override { return live_->evaluate_in(document_, std::move(script), nullptr); }
  bool evaluate_then(std::string script, std::function<void()> ran) override {
    return live_->evaluate_in(document_, std::move(script), [ran = std::move(ran)](bool) { ran(); });
  }
  bool evaluate_or_drop(std::string script, std::function<void(bool)> done) override {
    return live_->evaluate_in(document_, std::move(script), std::move(done));
  }
  const platform::DocumentRef* document() const override { return &document_; }
  void answer(std::string script) { live_->answer_in(document_, std::move(script)); }

 private:
  std::shared_ptr<LiveWebview> live_;
  platform::DocumentRef document_;
};

// Members are initialised in the order the class declares them, so the key's text is copied before
// the key itself is moved, and events_ refers to a webviews_ that already exists. The router needs
// key_, the last of these, and is therefore built in the body.
Host::Host(platform::Backend& backend, InvokeKey key, std::shared_ptr<const CapabilitySet> capabilities,
           Options options)
    : backend_(backend),
      key_text_(key.text()),
      options_(std::move(options)),
      capabilities_(std::move(capabilities)),
      events_(webviews_),
      services_(std::make_shared<ServiceRegistry>()),
      key_(std::move(key)) {
  use_services(services_);
}

Host::~Host() { close_all(); }

// The router is rebuilt because it was constructed with the former registry. Plugin scripts are
// read from the registry in open(), so a window opened before this call keeps the scripts of the
// old one.
void Host::use_services(std::shared_ptr<ServiceRegistry> services) {
  services_ = std::move(services);
  router_ = std::make_unique<Router>(key_, capabilities_, services_, options_.origin_forms);
}

Result<> Host::open(const platform::WindowOptions& window_options, platform::WebviewOptions webview_options,
                    const std::string& url) {
  const std::string label = window_options.label;
  platform::WindowCallbacks callbacks;
  callbacks.close_requested = [this, label] { return on_close_requested(label); };
  callbacks.event = [this, label](const platform::WindowEvent& e) { on_window_event(label, e); };
  callbacks.destroyed = [this, label] { on_destroyed(label); };
  auto window = BW_TRY(backend_.create_window(window_options, std::move(callbacks)));
  emit_all(names::kWindowCreated, Json{{"label", label}});

  webview_options.label = label;
  for (std::string& source : page_scripts(label, label)) {
    webview_options.scripts.push_back({std::move(source), true});
  }
  webview_options.schemes.push_back(
      {"ipc",
       [this, label](platform::SchemeRequest request, platform::SchemeRespond respond) {
         serve_ipc(label, std::move(request), std::move(respond));
       },
       &answer_without_webview});
  webview_options.on_message = [this, label](platform::PostedMessage message) {
    on_message(label, std::move(message));
  };
  webview_options.on_close = [window = window.get()] { window->destroy(); };
  auto view = BW_TRY(backend_.create_webview(*window, std::move(webview_options)));

  auto handle = std::make_shared<LiveWebview>(label, label, view.get());
  webviews_.add(handle);
  emit_all(names::kWebviewCreated, Json{{"label", label}});

  view->load(url);
  window->show(window_options.focus);
  open_[label] = Open{std::move(window), std::move(view), std::move(handle)};
  return {};
}

platform::Window* Host::find_window(std::string_view label) const {
  auto it = open_.find(label);
  return it == open_.end() ? nullptr : it->second.window.get();
}

platform::WebView* Host::find_webview(std::string_view label) const {
  auto it = open_.find(label);
  return it == open_.end() ? nullptr : it->second.view.get();
}

std::vector<std::string> Host::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, open] : open_) out.push_back(label);
  return out;
}

// Every handle is marked before any view is freed, because commands may still hold handles whose
// view pointer is about to dangle. A second call, such as the destructor's, finds both containers
// empty.
void Host::close_all() {
  for (auto& [label, open] : open_) open.handle->mark_gone();
  for (auto& open : closed_) open.handle->mark_gone();
  // The members of an entry are destroyed in reverse order of declaration, so the web view goes
  // before its window.
  open_.clear();
  closed_.clear();
}

std::vector<std::string> Host::page_scripts(const std::string& window_label,
                                            const std::string& webview_label) const {
  const TransportForms& transport = options_.transport_forms;
  PageScriptInputs in;
  in.invoke_key = key_text_;
  in.os_name = transport.system_name;
  in.protocol = transport.page_scheme.empty() ? "http" : transport.page_scheme;
  in.request_base = transport.ipc_url("");
  in.window_label = window_label;
  in.webview_label = webview_label;
  in.freeze_prototype = options_.freeze_prototype;
  auto plugins = services_->page_scripts();
  for (const auto& p : plugins) in.plugin_scripts.push_back(p.source);
  // The qualifier is needed: inside the class the bare name finds this member, not the namespace
  // function.
  return bridge::page_scripts(in);
}

std::shared_ptr<LiveWebview> Host::live(const std::string& label) const {
  auto it = open_.find(label);
  if (it == open_.end() || it->second.handle->gone()) return nullptr;
  return it->second.handle;
}

void Host::serve_ipc(const std::string& label, platform::SchemeRequest request,
                     platform::SchemeRespond respond) {
  std::shared_ptr<LiveWebview> handle = live(label);
  auto decoded = decode_scheme_request(std::move(request),
                                       handle ? WebviewPresence::Present : WebviewPresence::Gone);
  if (auto* reply = std::get_if<platform::SchemeResponse>(&decoded)) {
    respond(std::move(*reply));
    return;
  }
  auto& call = std::get<InvokeRequest>(decoded);
  // The transport names its document beside the origin that the engine sets;
  // the web process checks the two together before it runs anything there.
  platform::DocumentRef document;
  if (const std::string* token = find_header(call.headers, kDocumentHeader)) document.token = *token;
  if (const std::string* origin = find_header(call.headers, "Origin")) document.origin = *origin;
  std::shared_ptr<WebviewHandle> caller;
  if (handle) caller = std::make_shared<DocumentView>(std::move(handle), std::move(document));
  router_->route(std::move(call), std::move(caller),
                 [respond = std::move(respond)](Response r) { respond(scheme_reply(std::move(r))); });
}

void Host::on_message(const std::string& label, platform::PostedMessage message) {
  std::shared_ptr<LiveWebview> live_view = live(label);
  if (!live_view) return;
  if (message.stale) {
    // Refused as a wrong key is: nothing runs and nothing is answered.
    log::to_stderr("a call from a document that its frame no longer shows was dropped");
    return;
  }
  if (options_.observe_posted) options_.observe_posted(message.document.origin);
  auto handle = std::make_shared<DocumentView>(std::move(live_view), message.document);
  std::optional<PostedIds> ids;
  if (message.callback && message.error) ids = PostedIds{*message.callback, *message.error};
  const DeliveryForm form = options_.transport_forms.delivery;
  auto decoded = decode_message(message.text, message.document.origin, ids, form);
  if (auto* refused = std::get_if<MessageRefused>(&decoded)) {
    // Two statements, each run in its own try: a page that replaced
    // `console.error` with one that throws still has its call answered.
    handle->answer(std::move(refused->console));
    if (refused->rejection) handle->answer(std::move(*refused->rejection));
    return;
  }
  auto& m = std::get<MessageRequest>(decoded);
  MessageReplyTarget target{m.request.callback, m.request.error, m.request.command, m.blocked};
  router_->route(std::move(m.request), handle, [handle, target, form](Response r) {
    auto channel = [&handle](std::uint32_t id, Response value) {
      ChannelPayload payload;
      if (value.kind == Response::Kind::Bytes) payload = std::move(value.bytes);
      else payload = std::move(value.json_text);
      (void)send_to_callback(*handle, id, std::move(payload));  // a gone page has no one to tell
    };
    if (auto script = message_reply(std::move(r), target, channel, form)) handle->answer(std::move(*script));
  });
}

// The close guard: a page listener for "bridge://close-requested" targeted at
// this window keeps it open; the event goes out either way. Unguarded, the
// page itself is asked next (its beforeunload handler), so that what the user
// typed is not thrown away: the web view closes the window once it may.
bool Host::on_close_requested(const std::string& label) {
  bool keep = events_.close_is_guarded(label);
  (void)events_.emit_to_window(label, names::kCloseRequested, nullptr);  // a gone page has no listener left
  services_->deliver({RunEvent::Kind::Window, label, std::string(names::kCloseRequested), nullptr});
  if (keep) return true;
  platform::WebView* view = find_webview(label);
  return view && view->ask_page_to_close();
}

void Host::on_window_event(const std::string& label, const platform::WindowEvent& e) {
  std::string_view name = names::of(e.kind);
  // Drag events also concern listeners of kind Webview with this label, which emit_to_window would
  // pass over. A failed emission is only logged; the services get the event either way.
  Result<> r = names::is_drag(e.kind) ? events_.emit_to(EventTarget::any_label(label), name, e.payload)
                                      : events_.emit_to_window(label, name, e.payload);
  if (!r) log::warning(fmt::format("emitting {} failed: {}", name, r.error().message));
  services_->deliver({RunEvent::Kind::Window, label, std::string(name), e.payload});
}

// The event goes out while the web view is still registered, and the services hear of it while
// labels() still lists the window. Only then is the label withdrawn and the handle marked.
void Host::on_destroyed(const std::string& label) {
  (void)events_.emit_to_window(label, names::kDestroyed, nullptr);  // the page is going away with it
  services_->deliver({RunEvent::Kind::Window, label, std::string(names::kDestroyed), nullptr});
  webviews_.remove(label);
  if (auto it = open_.find(label); it != open_.end()) {
    it->second.handle->mark_gone();
    closed_.push_back(std::move(it->second));
    open_.erase(it);
  }
  // Tested after the entry has been moved out: with two windows open, the first to go leaves one
  // entry and the loop runs on, the second leaves none and quits it.
  if (open_.empty()) {
    services_->deliver({RunEvent::Kind::ExitRequested, {}, {}, nullptr});
    backend_.quit(0);
  }
}

// A failure is logged rather than returned, so a page that cannot be reached does not stop another
// window from opening.
void Host::emit_all(std::string_view name, const Json& payload) {
  if (auto r = events_.emit(name, payload); !r) {
    log::warning(fmt::format("emitting {} failed: {}", name, r.error().message));
  }
}

}  // namespace bw::bridge
