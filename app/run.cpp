#include "app/run.hpp"

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/instance.hpp"
#include "app/offline.hpp"
#include "app/start_page.hpp"
#include "base/log.hpp"
#include "base/workers.hpp"
#include "bridge/channels.hpp"
#include "bridge/event_service.hpp"
#include "bridge/events.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/origin.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/protocol.hpp"
#include "bridge/registry.hpp"
#include "bridge/router.hpp"
#include "bridge/webviews.hpp"
#include "platform/instance.hpp"
#include "platform/timer.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"
#include "services/app/app_service.hpp"
#include "services/geolocation/geolocation_service.hpp"
#include "services/path/base_directory.hpp"
#include "services/path/path_service.hpp"
#include "services/placeholder/placeholder_service.hpp"
#include "services/resources/resource_table.hpp"
#include "services/resources/resources_service.hpp"
#include "services/store/store_service.hpp"
#include "services/window/window_service.hpp"
#ifdef BW_TEST_COMMANDS
#include "services/testing/test_service.hpp"
#endif

namespace bw::app {
namespace {

bool automation_requested() {
  const char* v = std::getenv("BRIDGE_WEBVIEW_AUTOMATION");
  return v && std::string_view(v) == "true";
}

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
}

// A window's profile: its own folder when it names one (a relative one under the
// local data folder), else the local data folder joined with the identifier.
Result<std::string> profile_folder(const path::PathContext& paths, const WindowConfig& w) {
  return path::resolve_base_directory(paths, path::BaseDirectory::AppLocalData,
                                      w.data_directory ? std::optional<std::string_view>(*w.data_directory)
                                                       : std::nullopt);
}

// A web view as commands see it from any thread. Statements are posted to the
// UI thread, whose queue keeps them in the order they were posted.
class LiveWebview final : public bridge::WebviewHandle,
                          public std::enable_shared_from_this<LiveWebview> {
 public:
  LiveWebview(std::string label, std::string window_label, platform::WebView* view)
      : label_(std::move(label)), window_label_(std::move(window_label)), view_(view) {}

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }

  bool evaluate(std::string script) override {
    if (gone_.load()) return false;
    platform::post_to_ui([self = shared_from_this(), script = std::move(script)] {
      if (!self->gone_.load()) self->view_->evaluate(script);
    });
    return true;
  }

  // UI thread: the native web view is about to be destroyed.
  void mark_gone() { gone_.store(true); }
  bool gone() const { return gone_.load(); }

 private:
  std::string label_;
  std::string window_label_;
  platform::WebView* view_;  // UI thread only, while !gone_
  std::atomic<bool> gone_{false};
};

class Shell {
 public:
  Shell(Context ctx, bridge::InvokeKey key, std::unique_ptr<platform::Backend> backend)
      : ctx_(std::move(ctx)),
        paths_(path::system_path_context(ctx_.config.identifier)),
        key_text_(key.text()),
        backend_(std::move(backend)),
        events_(webviews_) {
    auto registry = std::make_shared<bridge::ServiceRegistry>();
    auto resources = std::make_shared<resources::ResourceTable>();
    // The four plug-in services, in this order, then the core families.
    store::StoreService::Deps store_deps;
    store_deps.resources = resources;
    store_deps.resolve_path = [paths = paths_](std::string_view file) {
      return path::resolve_base_directory(paths, path::BaseDirectory::AppData, file);
    };
    store_deps.emit = [this](std::string_view event, std::string_view payload) {
      return events_.emit_json_text(event, payload);
    };
    store_deps.log_error = [](std::string_view line) { log::error(line); };
    registry->add(std::make_shared<store::StoreService>(std::move(store_deps)));
    for (const char* name : {"shell", "notification"}) {
      registry->add(std::make_shared<services::PlaceholderService>(name));
    }
    registry->add(std::make_shared<services::geolocation::GeolocationService>());
    registry->add(std::make_shared<path::PathService>(paths_));
    registry->add(std::make_shared<bridge::EventService>(events_));
    registry->add(std::make_shared<services::WindowService>([this](std::string_view label) -> Result<> {
      if (!find_window(label)) return fail("window not found");
      // Not inside the request that asked for it: the web view is still answering.
      platform::post_to_ui([this, label = std::string(label)] {
        if (platform::Window* w = find_window(label)) w->destroy();
      });
      return {};
    }));
    registry->add(std::make_shared<services::AppService>(services::PackageInfo{
        ctx_.package.name, ctx_.package.version.to_string(), ctx_.config.identifier}));
    registry->add(std::make_shared<resources::ResourcesService>(resources));
#ifdef BW_TEST_COMMANDS
    registry->add(std::make_shared<services::TestService>());
#endif
    registry->add(std::make_shared<bridge::ChannelService>());
    registry_ = registry;
    router_ = std::make_unique<bridge::Router>(std::move(key), ctx_.capabilities, registry_,
                                               origin_forms_);
  }

  int run() {
    auto claim = claim_profile();
    if (!claim) {
      fatal("error while running the application: " + claim.error().message);
      return kFatalStatus;
    }
    if (std::holds_alternative<platform::OtherInstance>(*claim)) {
      fatal(fmt::format("{} is already running with this profile folder; its window was brought to the front",
                        ctx_.package.name));
      return 0;
    }
    instance_ = std::move(std::get<std::unique_ptr<platform::InstanceClaim>>(*claim));
    int status = backend_->run([this] { on_ready(); });
    registry_->deliver({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
    network_.reset();
    offline_.clear();
    for (auto& [label, handle] : handles_) handle->mark_gone();
    webviews_by_label_.clear();
    closed_webviews_.clear();
    windows_.clear();
    closed_windows_.clear();
    return failed_ ? kFatalStatus : status;
  }

 private:
  // The store files and the web view profile belong to one running shell: the
  // first window's profile folder names the claim.
  Result<platform::InstanceOutcome> claim_profile() {
    const WindowConfig* first = nullptr;
    for (const WindowConfig& w : ctx_.config.app.windows) {
      if (w.create && !first) first = &w;
    }
    if (!first) return platform::InstanceOutcome(std::unique_ptr<platform::InstanceClaim>());
    auto folder = profile_folder(paths_, *first);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(*folder, ec);
    std::string name = instance_bus_name(ctx_.config.identifier, ec ? *folder : canonical.string());
    return platform::claim_instance(name, [this, label = first->label](const std::string& startup_id) {
      if (platform::Window* w = find_window(label)) w->present(startup_id);
    });
  }

  void on_ready() {
    network_ = platform::watch_network([this] {
      for (const auto& o : offline_) o->on_network_available();
    });
    for (const WindowConfig& w : ctx_.config.app.windows) {
      if (!w.create) continue;
      if (auto r = create_window(w); !r) {
        fatal("Failed to setup app: " + r.error().message);
        failed_ = true;
        backend_->quit(kFatalStatus);
        return;
      }
    }
    registry_->deliver({bridge::RunEvent::Kind::Ready, {}, {}, nullptr});
  }

  Result<void> create_window(const WindowConfig& w) {
    auto address = first_address(w, ctx_.config.build, origin_forms_);
    if (!address) return std::unexpected(address.error());

    platform::WindowOptions wo;
    wo.label = w.label;
    wo.title = w.title;
    wo.width = static_cast<int>(w.width);
    wo.height = static_cast<int>(w.height);
    wo.fullscreen = w.fullscreen;
    wo.resizable = w.resizable;
    wo.decorations = w.decorations;
    wo.visible = w.visible;
    wo.focus = w.focus;
    wo.icon_rgba = ctx_.icon;

    const std::string label = w.label;
    platform::WindowCallbacks cb;
    cb.close_requested = [this, label] { return on_close_requested(label); };
    cb.event = [this, label](const platform::WindowEvent& e) { on_window_event(label, e); };
    cb.destroyed = [this, label] { on_destroyed(label); };
    auto window = backend_->create_window(wo, std::move(cb));
    if (!window) return std::unexpected(window.error());
    emit_all("bridge://window-created", Json{{"label", label}});

    platform::WebviewOptions vo;
    vo.label = label;
    auto data_dir = profile_folder(paths_, w);
    if (!data_dir) return std::unexpected(data_dir.error());
    auto cache_dir = path::resolve_base_directory(paths_, path::BaseDirectory::AppCache);
    if (!cache_dir) return std::unexpected(cache_dir.error());
    vo.data_dir = *data_dir;
    vo.cache_dir = *cache_dir;
    vo.automation = automation_requested();
    vo.automation_name = ctx_.package.name;
    vo.automation_version = {ctx_.package.version.major, ctx_.package.version.minor,
                             ctx_.package.version.patch};
    for (std::string& source : page_scripts(label, label)) vo.scripts.push_back({std::move(source), true});
    vo.schemes.push_back({"bridge", [this](platform::SchemeRequest req, platform::SchemeRespond respond) {
                            serve_local(std::move(req), std::move(respond));
                          }});
    vo.schemes.push_back({"ipc", [this, label](platform::SchemeRequest req, platform::SchemeRespond respond) {
                            serve_ipc(label, std::move(req), std::move(respond));
                          }});
    vo.on_message = [this, label](std::string message, std::string frame_url) {
      on_message(label, message, frame_url);
    };
    platform::Window* window_ptr = window->get();
    vo.on_close = [window_ptr] { window_ptr->destroy(); };
    auto offline = std::make_shared<OfflineRecovery>(OfflineRecovery::Deps{
        ctx_.config.build.dev_url, w.title,
        [this, label](const std::string& url) {
          if (auto it = webviews_by_label_.find(label); it != webviews_by_label_.end()) it->second->load(url);
        },
        platform::make_ui_timer()});
    vo.on_load_failed = [offline](const platform::LoadFailure& f) { return offline->on_load_failed(f); };
    vo.on_page_committed = [offline](const std::string&) { offline->on_page_committed(); };
    offline_.push_back(offline);
    auto webview = backend_->create_webview(**window, std::move(vo));
    if (!webview) return std::unexpected(webview.error());

    auto handle = std::make_shared<LiveWebview>(label, label, webview->get());
    handles_[label] = handle;
    webviews_.add(handle);
    emit_all("bridge://webview-created", Json{{"label", label}});

    (*webview)->load(*address);
    (*window)->show(w.focus);
    windows_.push_back(std::move(*window));
    webviews_by_label_[label] = std::move(*webview);
    return {};
  }

  std::vector<std::string> page_scripts(const std::string& window_label,
                                        const std::string& webview_label) const {
    bridge::PageScriptInputs in;
    in.invoke_key = key_text_;
    in.os_name = transport_forms_.system_name;
    in.protocol = transport_forms_.page_scheme.empty() ? "http" : transport_forms_.page_scheme;
    in.request_base = transport_forms_.ipc_url("");
    in.window_label = window_label;
    in.webview_label = webview_label;
    in.freeze_prototype = ctx_.config.app.security.freeze_prototype;
    auto plugins = registry_->page_scripts();
    for (const auto& p : plugins) in.plugin_scripts.push_back(p.source);
    return bridge::page_scripts(in);
  }

  void serve_local(platform::SchemeRequest req, platform::SchemeRespond respond) {
    auto asset = serve_asset(*ctx_.assets, req.path);
    if (!asset) {
      std::string text = asset.error().message;
      respond({404, "text/plain", {}, Bytes(text.begin(), text.end())});
      return;
    }
    respond({200, asset->content_type, {}, std::move(asset->bytes)});
  }

  void serve_ipc(const std::string& label, platform::SchemeRequest req, platform::SchemeRespond respond) {
    auto it = handles_.find(label);
    bool present = it != handles_.end() && !it->second->gone();
    auto decoded = bridge::decode_scheme_request(
        std::move(req), present ? bridge::WebviewPresence::Present : bridge::WebviewPresence::Gone);
    if (auto* reply = std::get_if<platform::SchemeResponse>(&decoded)) {
      respond(std::move(*reply));
      return;
    }
    router_->route(std::move(std::get<bridge::InvokeRequest>(decoded)), it->second,
                   [respond = std::move(respond)](bridge::Response r) { respond(bridge::scheme_reply(std::move(r))); });
  }

  void on_message(const std::string& label, const std::string& message, const std::string& frame_url) {
    auto it = handles_.find(label);
    if (it == handles_.end() || it->second->gone()) return;
    std::shared_ptr<LiveWebview> handle = it->second;
#ifdef BW_TEST_COMMANDS
    services::TestService::record_posted_from(frame_url);
#endif
    auto decoded = bridge::decode_message(message, frame_url);
    if (auto* script = std::get_if<std::string>(&decoded)) {
      handle->evaluate(std::move(*script));
      return;
    }
    auto& m = std::get<bridge::MessageRequest>(decoded);
    bridge::MessageReplyTarget target{m.request.callback, m.request.error, m.request.command, m.blocked};
    router_->route(std::move(m.request), handle, [handle, target](bridge::Response r) {
      auto channel = [&handle](std::uint32_t id, bridge::Response value) {
        bridge::ChannelPayload payload;
        if (value.kind == bridge::Response::Kind::Bytes) payload = std::move(value.bytes);
        else payload = std::move(value.json_text);
        (void)bridge::send_to_callback(*handle, id, std::move(payload));  // a gone page has no one to tell
      };
      if (auto script = bridge::message_reply(std::move(r), target, channel)) handle->evaluate(std::move(*script));
    });
  }

  // The close guard: a page listener for "bridge://close-requested" targeted at
  // this window keeps it open; the event goes out either way.
  bool on_close_requested(const std::string& label) {
    bool keep = events_.close_is_guarded(label);
    (void)events_.emit_to_window(label, "bridge://close-requested", nullptr);  // a gone page has no listener left
    registry_->deliver({bridge::RunEvent::Kind::Window, label, "bridge://close-requested", nullptr});
    return keep;
  }

  void on_window_event(const std::string& label, const platform::WindowEvent& e) {
    Result<> r = e.name.starts_with("bridge://drag-")
                     ? events_.emit_to(bridge::EventTarget::any_label(label), e.name, e.payload)
                     : events_.emit_to_window(label, e.name, e.payload);
    if (!r) log::warning(fmt::format("emitting {} failed: {}", e.name, r.error().message));
    registry_->deliver({bridge::RunEvent::Kind::Window, label, e.name, e.payload});
  }

  void on_destroyed(const std::string& label) {
    (void)events_.emit_to_window(label, "bridge://destroyed", nullptr);  // the page is going away with it
    registry_->deliver({bridge::RunEvent::Kind::Window, label, "bridge://destroyed", nullptr});
    if (auto it = handles_.find(label); it != handles_.end()) {
      it->second->mark_gone();
      webviews_.remove(label);
      handles_.erase(it);
    }
    // Kept until the loop has ended: the signal that reported the window's end is
    // still running inside the window object.
    if (auto it = webviews_by_label_.find(label); it != webviews_by_label_.end()) {
      closed_webviews_.push_back(std::move(it->second));
      webviews_by_label_.erase(it);
    }
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if ((*it)->label() != label) continue;
      closed_windows_.push_back(std::move(*it));
      windows_.erase(it);
      break;
    }
    if (windows_.empty()) {
      registry_->deliver({bridge::RunEvent::Kind::ExitRequested, {}, {}, nullptr});
      backend_->quit(0);
    }
  }

  platform::Window* find_window(std::string_view label) const {
    for (const auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  void emit_all(std::string_view name, const Json& payload) {
    if (auto r = events_.emit(name, payload); !r) {
      log::warning(fmt::format("emitting {} failed: {}", name, r.error().message));
    }
  }

  Context ctx_;
  path::PathContext paths_;
  // This build's spelling of the local origin and of the transport.
  bridge::OriginForms origin_forms_ = bridge::OriginForms::linux();
  bridge::TransportForms transport_forms_ = bridge::TransportForms::linux();
  std::string key_text_;
  std::unique_ptr<platform::Backend> backend_;
  bridge::Webviews webviews_;
  bridge::Events events_;
  std::shared_ptr<bridge::ServiceRegistry> registry_;
  std::unique_ptr<bridge::Router> router_;
  std::map<std::string, std::shared_ptr<LiveWebview>> handles_;
  std::map<std::string, std::unique_ptr<platform::WebView>> webviews_by_label_;
  std::vector<std::unique_ptr<platform::Window>> windows_;
  std::vector<std::unique_ptr<platform::WebView>> closed_webviews_;
  std::vector<std::unique_ptr<platform::Window>> closed_windows_;
  std::unique_ptr<platform::InstanceClaim> instance_;
  // The hosted application's recovery, one per web view; the web views' signals
  // hold them too.
  std::vector<std::shared_ptr<OfflineRecovery>> offline_;
  std::unique_ptr<platform::NetworkWatch> network_;
  bool failed_ = false;
};

}  // namespace

int run(const std::function<Result<Context>()>& build, const RunOptions& options) {
  // The run's invoke key, made before anything else.
  bridge::InvokeKey key = bridge::InvokeKey::generate();

  auto ctx = build_on_config_thread(build);
  if (!ctx) {
    fatal("failed to create the compiled-in context: " + ctx.error().message);
    return kFatalStatus;
  }

  auto backend = platform::make_backend({ctx->config.identifier, options.web_process});
  if (!backend) {
    fatal("error while running the application: " + backend.error().message);
    return kFatalStatus;
  }
  Shell shell(std::move(*ctx), std::move(key), std::move(*backend));
  int status = shell.run();
  // Command bodies still queued may use the services: let them finish first.
  join_workers();
  return status;
}

}  // namespace bw::app
