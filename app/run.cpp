#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

#include "app/start_page.hpp"
#include "base/workers.hpp"
#include "bridge/service.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"
#include "services/placeholder/placeholder_service.hpp"

namespace bw::app {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? std::string(v) : fallback;
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home ? home : "/";
}

bool automation_requested() {
  const char* v = std::getenv("BRIDGE_WEBVIEW_AUTOMATION");
  return v && std::string_view(v) == "true";
}

void fatal(std::string_view message) { std::fprintf(stderr, "%.*s\n", int(message.size()), message.data()); }

class Shell {
 public:
  Shell(Context ctx, std::vector<std::shared_ptr<bridge::Service>> services,
        std::unique_ptr<platform::Backend> backend)
      : ctx_(std::move(ctx)), services_(std::move(services)), backend_(std::move(backend)) {}

  int run() {
    int status = backend_->run([this] { on_ready(); });
    deliver({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
    webviews_.clear();
    windows_.clear();
    return failed_ ? kFatalStatus : status;
  }

 private:
  void on_ready() {
    for (const WindowConfig& w : ctx_.config.app.windows) {
      if (!w.create) continue;
      if (auto r = create_window(w); !r) {
        fatal("Failed to setup app: " + r.error().message);
        failed_ = true;
        backend_->quit(kFatalStatus);
        return;
      }
    }
    deliver({bridge::RunEvent::Kind::Ready, {}, {}, nullptr});
  }

  Result<void> create_window(const WindowConfig& w) {
    auto address = first_address(w, ctx_.config.build, LocalOrigin::linux());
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

    std::string label = w.label;
    platform::WindowCallbacks cb;
    cb.close_requested = [this, label] { return on_close_requested(label); };
    cb.event = [this, label](const platform::WindowEvent& e) { on_window_event(label, e); };
    cb.destroyed = [this, label] { on_destroyed(label); };
    auto window = backend_->create_window(wo, std::move(cb));
    if (!window) return std::unexpected(window.error());

    const std::string id = ctx_.config.identifier;
    platform::WebviewOptions vo;
    vo.label = w.label;
    vo.data_dir = env_or("XDG_DATA_HOME", home_dir() + "/.local/share") + "/" + id;
    vo.cache_dir = env_or("XDG_CACHE_HOME", home_dir() + "/.cache") + "/" + id;
    if (w.data_directory) {
      vo.data_dir = w.data_directory->starts_with('/') ? *w.data_directory
                                                        : vo.data_dir + "/" + *w.data_directory;
    }
    vo.automation = automation_requested();
    vo.scripts = page_scripts();
    vo.schemes.push_back({"bridge", [this](platform::SchemeRequest req, platform::SchemeRespond respond) {
                            serve_local(std::move(req), std::move(respond));
                          }});
    platform::Window* window_ptr = window->get();
    vo.on_close = [window_ptr] { window_ptr->destroy(); };
    auto webview = backend_->create_webview(**window, std::move(vo));
    if (!webview) return std::unexpected(webview.error());

    (*webview)->load(*address);
    (*window)->show(w.focus);
    windows_.push_back(std::move(*window));
    webviews_.push_back(std::move(*webview));
    return {};
  }

  std::vector<platform::UserScript> page_scripts() const {
    std::vector<platform::UserScript> scripts;
    if (const auto* stub = embedded::find(embedded::bridge_scripts, "/stub.js")) {
      scripts.push_back({std::string(stub->text()), true});
    }
    return scripts;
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

  bool on_close_requested(const std::string& label) {
    (void)label;
    return false;
  }

  void on_window_event(const std::string& label, const platform::WindowEvent& e) {
    deliver({bridge::RunEvent::Kind::Window, label, e.name, e.payload});
  }

  void on_destroyed(const std::string& label) {
    deliver({bridge::RunEvent::Kind::Window, label, "bridge://destroyed", nullptr});
    std::erase_if(webviews_, [&](const auto& v) { return v->label() == label; });
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if ((*it)->label() != label) continue;
      // Released after the signal that reported the window's end has returned.
      platform::post_to_ui([keep = std::shared_ptr<platform::Window>(std::move(*it))] {});
      windows_.erase(it);
      break;
    }
    if (windows_.empty()) {
      deliver({bridge::RunEvent::Kind::ExitRequested, {}, {}, nullptr});
      backend_->quit(0);
    }
  }

  void deliver(const bridge::RunEvent& event) {
    for (const auto& s : services_) s->on_run_event(event);
  }

  Context ctx_;
  std::vector<std::shared_ptr<bridge::Service>> services_;
  std::unique_ptr<platform::Backend> backend_;
  std::vector<std::unique_ptr<platform::Window>> windows_;
  std::vector<std::unique_ptr<platform::WebView>> webviews_;
  bool failed_ = false;
};

}  // namespace

int run(const std::function<Result<Context>()>& build) {
  std::vector<std::shared_ptr<bridge::Service>> services;
  for (const char* name : {"store", "shell", "notification", "geolocation"}) {
    services.push_back(std::make_shared<services::PlaceholderService>(name));
  }

  auto ctx = build_on_config_thread(build);
  if (!ctx) {
    fatal("failed to create the compiled-in context: " + ctx.error().message);
    return kFatalStatus;
  }

  std::unique_ptr<platform::Backend> backend = platform::make_backend();
  if (!backend) {
    fatal("error while running the application: the event loop could not be created");
    return kFatalStatus;
  }
  int status = Shell(std::move(*ctx), std::move(services), std::move(backend)).run();
  join_workers();
  return status;
}

}  // namespace bw::app
