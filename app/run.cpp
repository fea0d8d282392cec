#include "app/run.hpp"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/deep_link.hpp"
#include "app/instance.hpp"
#include "app/offline.hpp"
#include "app/permission_choices.hpp"
#include "app/services.hpp"
#include "app/start_page.hpp"
#include "app/system_forms.hpp"
#include "base/i18n.hpp"
#include "base/embedded.hpp"
#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/url.hpp"
#include "base/workers.hpp"
#include "bridge/host.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/origin.hpp"
#include "platform/ending.hpp"
#include "platform/executable_watch.hpp"
#include "platform/instance.hpp"
#include "platform/timer.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"
#include "services/path/base_directory.hpp"
#ifdef BW_TEST_COMMANDS
#include "services/test/test_service.hpp"
#endif

namespace bw::app {
namespace {

bool automation_requested() {
  const char* v = std::getenv("BRIDGE_WEBVIEW_AUTOMATION");
  return v && std::string_view(v) == "true";
}

// The hosted application's storage manager says its data is kept (see the
// script).
std::string installed_storage_script(const std::string& hosted_origin) {
  const embedded::File* file = embedded::find(embedded::app_scripts, "/installed-storage.js");
  std::string script(file ? file->text() : std::string_view());
  if (auto at = script.find("@HOSTED_ORIGIN@"); at != std::string::npos) {
    script.replace(at, std::string_view("@HOSTED_ORIGIN@").size(), hosted_origin);
  }
  return script;
}

// A window's profile: its own folder when it names one (a relative one under the
// local data folder), else the local data folder joined with the identifier.
Result<std::string> profile_folder(const services::path::PathContext& paths, const WindowConfig& w) {
  return services::path::resolve_base_directory(paths, services::path::BaseDirectory::AppLocalData,
                                      w.data_directory ? std::optional<std::string_view>(*w.data_directory)
                                                       : std::nullopt);
}

bridge::Host::Options host_options(const Config& config) {
  bridge::Host::Options options;
  options.origin_forms = system_origin_forms();
  options.transport_forms = system_transport_forms();
  options.freeze_prototype = config.app.security.freeze_prototype;
#ifdef BW_TEST_COMMANDS
  options.observe_posted = [](const std::string& frame_url) { services::test::TestService::record_posted_from(frame_url); };
#endif
  return options;
}

// A new version to start once this run has ended: its executable and its
// arguments.
struct Restart {
  std::string program;
  std::vector<std::string> args;
};

// The composition: the configured windows over the bridge host, with the
// services in their order.
class Shell final : public services::surfaces::Surfaces {
 public:
  Shell(Context ctx, bridge::InvokeKey key, std::unique_ptr<platform::Backend> backend, std::string deep_link)
      : ctx_(std::move(ctx)),
        deep_link_(std::move(deep_link)),
        paths_(services::path::system_path_context(ctx_.config.identifier)),
        backend_(std::move(backend)),
        host_(*backend_, std::move(key), ctx_.capabilities, host_options(ctx_.config)) {
    ServiceDeps deps{paths_, host_.events(),
                     {ctx_.package.name, ctx_.package.version.to_string(), ctx_.config.identifier},
                     *this};
    if (auto it = ctx_.config.plugins.find("shell"); it != ctx_.config.plugins.end()) {
      deps.shell_settings = it->second;
    }
    deps.capabilities = ctx_.capabilities;
    deps.external_bin = ctx_.config.packaging.external_bin;
    deps.quit = [this] { ask_all_to_close(); };
    auto services = make_services(std::move(deps));
    if (services) host_.use_services(std::move(*services));
    else setup_error_ = services.error().message;
  }

  int run() {
    if (setup_error_) {
      log::to_stderr(trf("Failed to setup app: {}", *setup_error_));
      return kFatalStatus;
    }
    auto claim = claim_profile();
    if (!claim) {
      log::to_stderr(trf("error while running the application: {}", claim.error().message));
      return kFatalStatus;
    }
    if (const auto* other = std::get_if<platform::OtherInstance>(&*claim)) {
      if (other->refused) {
        log::to_stderr(trf("{0}: the running window refused the address: {1}", ctx_.package.name, *other->refused));
        return kUsageStatus;
      }
      log::to_stderr(deep_link_.empty()
                         ? trf("{} is already running with this profile folder; its window was brought to the front",
                               ctx_.package.name)
                         : trf("{} is already running with this profile folder; its window was brought to the front "
                               "and opens the address",
                               ctx_.package.name));
      return 0;
    }
    instance_ = std::move(std::get<std::unique_ptr<platform::InstanceClaim>>(*claim));
    backend_->on_termination([this](int signal) {
      ending_signal_ = signal;
      end_run();
    });
    // Stores must reach the disk even then; children go with the shell.
    backend_->on_display_lost([this] { deliver_exit(); });
    int status = backend_->run([this] { on_ready(); });
    deliver_exit();
    network_.reset();
    offline_.clear();
    host_.close_all();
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
    auto folder = BW_TRY(profile_folder(paths_, *first));
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    std::string name = instance_bus_name(ctx_.config.identifier, ec ? folder : canonical.string());
    platform::LaunchHandlers handlers;
    handlers.present = [this, label = first->label](const std::string& startup_id) {
      if (platform::Window* w = host_.find_window(label)) w->present(startup_id);
    };
    handlers.open = [this, label = first->label](const std::string& address, const std::string& startup_id) {
      return open_deep_link(label, address, startup_id);
    };
    return platform::claim_instance(name, std::move(handlers), deep_link_);
  }

  // A later launch's deep link: checked again here, since any program on the
  // session bus can ask. The window comes to the front and goes to the page.
  Result<> open_deep_link(const std::string& label, const std::string& argument, const std::string& startup_id) {
    auto address = BW_TRY(deep_link_address(argument, ctx_.config.link_scheme, ctx_.config.build.dev_url));
    platform::Window* window = host_.find_window(label);
    if (!window || !host_.find_webview(label)) {
      // Not open yet: the start page hands over to it.
      deep_link_ = address;
      return {};
    }
    window->present(startup_id);
    go_to(label, address);
    return {};
  }

  // A link of the link scheme that a page in the window followed: handled in
  // place, as a later launch's would be, without raising the window.
  void follow_deep_link(const std::string& label, const std::string& url) {
    auto address = deep_link_address(url, ctx_.config.link_scheme, ctx_.config.build.dev_url);
    if (!address) {
      log::warning(fmt::format("a page followed a link that is not opened: {}", address.error().message));
      return;
    }
    go_to(label, *address);
  }

  // As a browser tab goes to a typed address: the page's beforeunload handler
  // is asked first (the web view's load does that), and while the offline page
  // waits, the address is the one it tries from then on (it loads it itself).
  void go_to(const std::string& label, const std::string& address) {
    platform::WebView* view = host_.find_webview(label);
    if (!view) return;
    bool loaded = false;
    for (const auto& [owner, offline] : offline_) {
      if (owner == label) loaded = offline->navigate(address) || loaded;
    }
    if (!loaded) view->load(address);
  }

  void on_ready() {
    network_ = platform::watch_network([this] {
      for (const auto& [label, o] : offline_) o->on_network_available();
    });
    for (const WindowConfig& w : ctx_.config.app.windows) {
      if (!w.create) continue;
      if (auto r = open_window(w); !r) {
        log::to_stderr(trf("Failed to setup app: {}", r.error().message));
        failed_ = true;
        backend_->quit(kFatalStatus);
        return;
      }
    }
    host_.services().deliver({bridge::RunEvent::Kind::Ready, {}, {}, nullptr});
    executable_watch_ = platform::watch_executable([this] { offer_restart(); });
  }

  // The package manager put a new version in place: every window offers to
  // restart into it; nothing else changes.
  void offer_restart() {
    // The product's name is part of the text, so a translation never holds a
    // placeholder that could fail to format.
    std::string text = tr("Brindlewax has been updated. Restart to use the new version.");
    for (const std::string& label : host_.labels()) {
      platform::Window* w = host_.find_window(label);
      if (!w) continue;
      w->offer_restart({text, tr("_Restart"), tr("_Later"), [this] { restart_into_new_version(); }});
    }
  }

  // Ends this run as the user's Quit does (stores written, children ended);
  // the new version starts afterwards at the page the first window shows, when
  // that page is the hosted application's, through the deep-link path.
  void restart_into_new_version() {
    if (restart_ || !executable_watch_) return;
    Restart restart{executable_watch_->path(), {}};
    for (const std::string& label : host_.labels()) {
      platform::WebView* view = host_.find_webview(label);
      if (!view) continue;
      // Checked as the new version will check it; too long or elsewhere, it
      // starts at its start page.
      auto address = deep_link_address(view->current_url(), ctx_.config.link_scheme, ctx_.config.build.dev_url);
      if (address) restart.args.push_back(*address);
      break;
    }
    restart_ = std::move(restart);
    quit_all();
  }

  Result<> open_window(const WindowConfig& w) {
    auto address = BW_TRY(first_address(w, ctx_.config.build, origin_forms_));
    // The first window's start page hands over to the deep link's page; a
    // window configured without the start page opens the page itself.
    if (!deep_link_.empty() && host_.labels().empty()) {
      bool start_page = w.url == "index.html" && std::holds_alternative<FrontendDir>(ctx_.config.build.frontend);
      std::string link = std::exchange(deep_link_, {});
      address = start_page ? start_page_with_deep_link(address, link) : link;
    }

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
    wo.icon_name = ctx_.config.identifier;
    wo.background = w.background_color;

    platform::WebviewOptions vo;
    auto data_dir = BW_TRY(profile_folder(paths_, w));
    auto cache_dir = BW_TRY(services::path::resolve_base_directory(paths_, services::path::BaseDirectory::AppCache));
    vo.data_dir = data_dir;
    vo.cache_dir = cache_dir;
    vo.automation = automation_requested();
    vo.automation_name = ctx_.package.name;
    vo.automation_version = {ctx_.package.version.major, ctx_.package.version.minor,
                             ctx_.package.version.patch};
    // The start page hands over to the hosted application at once.
    if (auto hosted = Url::parse(ctx_.config.build.dev_url); hosted && !hosted->hostname().empty()) {
      vo.prefetch_hosts.push_back(hosted->hostname());
      vo.scripts.push_back({installed_storage_script(hosted->origin()), true});
    }
    vo.schemes.push_back({"bridge", [this](platform::SchemeRequest req, platform::SchemeRespond respond) {
                            serve_local(std::move(req), std::move(respond));
                          }});
    // The offline and crash pages paint what the window shows before them.
    const std::string stand_in_background = css_colour(w.background_color.value_or(kStartPageBackground));
    auto offline = std::make_shared<OfflineRecovery>(OfflineRecovery::Deps{
        ctx_.config.build.dev_url, w.title,
        // Through the offline page itself: the page that the address brings
        // (the application, or the offline page again) replaces it in the
        // history, so Back never shows a stale copy. Its own address is
        // reloaded: replacing it by itself would only go to its fragment.
        // (A page cannot replace the members of `location`.)
        [this, label = w.label](const std::string& url) {
          if (platform::WebView* view = host_.find_webview(label)) {
            const std::string to = js_string_literal(url);
            view->evaluate("location.href === " + to + " ? location.reload() : location.replace(" + to + ")");
          }
        },
        platform::make_ui_timer(), {}, stand_in_background});
    vo.on_load_failed = [offline](const platform::LoadFailure& f) { return offline->on_load_failed(f); };
    vo.on_page_committed = [offline](const std::string&) { offline->on_page_committed(); };
    vo.link_scheme = ctx_.config.link_scheme;
    vo.on_link_scheme = [this, label = w.label](const std::string& url) { follow_deep_link(label, url); };
    vo.crash_page = [product = w.title, background = stand_in_background](const std::string& reason,
                                                                            const std::string& url) {
      return crash_page(product, reason, url, background);
    };
    vo.permissions = std::make_shared<PermissionChoices>(
        (std::filesystem::path(data_dir) / PermissionChoices::kFileName).string());
    vo.background = w.background_color;
    vo.notice_app_name = ctx_.package.name;
    vo.notice_app_id = ctx_.config.identifier;
#ifdef BW_TEST_COMMANDS
    vo.mock_capture_devices = true;
#endif
    offline_.emplace_back(w.label, offline);
    return host_.open(wo, std::move(vo), address);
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

  // Surfaces, for the window, web view and menu families (UI thread). Each
  // window holds one web view with the window's label.
  platform::Window* window(std::string_view label) override { return host_.find_window(label); }
  platform::WebView* webview(std::string_view label) override { return host_.find_webview(label); }
  std::vector<std::string> window_labels() const override { return host_.labels(); }
  std::vector<WebviewEntry> webviews() const override {
    std::vector<WebviewEntry> out;
    for (const std::string& label : host_.labels()) out.push_back({label, label});
    return out;
  }
  platform::Screen& screen() override { return backend_->screen(); }

  // The menu's Quit: each window is closed as the user's close would, so its
  // close guard and its page are asked first.
  void ask_all_to_close() {
    for (const std::string& label : host_.labels()) {
      if (platform::Window* w = host_.find_window(label)) w->request_close();
    }
  }

  // Every window goes without asking; the last one ends the run as a closed
  // window does.
  void quit_all() {
    for (const std::string& label : host_.labels()) {
      if (platform::Window* w = host_.find_window(label)) w->destroy();
    }
  }

  // The session ends the program: as the user's Quit, and when no window is
  // open yet, the loop simply stops.
  void end_run() {
    quit_all();
    if (host_.labels().empty()) backend_->quit(0);
  }

  // The services' exit event (stores written, children killed), once.
  void deliver_exit() {
    if (exit_delivered_) return;
    exit_delivered_ = true;
    host_.services().deliver({bridge::RunEvent::Kind::Exit, {}, {}, nullptr});
  }

 public:
  // The termination signal that ended the run, or 0.
  [[nodiscard]] int ending_signal() const { return ending_signal_; }
  // The new version to start, when the user chose to restart into it.
  [[nodiscard]] const std::optional<Restart>& restart() const { return restart_; }

 private:

  Context ctx_;
  // The deep link the shell was started with, until the start page has it.
  std::string deep_link_;
  services::path::PathContext paths_;
  // This build's spelling of the local origin.
  bridge::OriginForms origin_forms_ = system_origin_forms();
  std::unique_ptr<platform::Backend> backend_;
  bridge::Host host_;
  std::unique_ptr<platform::InstanceClaim> instance_;
  // The hosted application's recovery, one per web view; the web views' signals
  // hold them too.
  std::vector<std::pair<std::string, std::shared_ptr<OfflineRecovery>>> offline_;
  std::unique_ptr<platform::NetworkWatch> network_;
  std::unique_ptr<platform::ExecutableWatch> executable_watch_;
  std::optional<Restart> restart_;
  bool failed_ = false;
  bool exit_delivered_ = false;
  int ending_signal_ = 0;
  std::optional<std::string> setup_error_;  // a service could not be set up
};

}  // namespace

int run(const std::function<Result<Context>()>& build, const RunOptions& options) {
  // The run's invoke key, made before anything else.
  bridge::InvokeKey key = bridge::InvokeKey::generate();

  auto ctx = build_on_config_thread(build);
  if (!ctx) {
    log::to_stderr(trf("failed to create the compiled-in context: {}", ctx.error().message));
    return kFatalStatus;
  }

  auto backend = platform::make_backend({ctx->config.identifier, options.web_process, ctx->config.display_name});
  if (!backend) {
    log::to_stderr(trf("error while running the application: {}", backend.error().message));
    return kFatalStatus;
  }
  int status = 0;
  int signal = 0;
  std::optional<Restart> restart;
  {
    Shell shell(std::move(*ctx), std::move(key), std::move(*backend), options.deep_link);
    status = shell.run();
    // Command bodies still queued may use the services: let them finish first.
    join_workers();
    signal = shell.ending_signal();
    restart = shell.restart();
  }
  // Ended by the session: the exit sequence has run; now end as it asked, so
  // that whoever started the shell learns how it ended.
  if (signal != 0) platform::end_by_signal(signal);
  // The shell has let go of its profile, so the new version claims it.
  if (restart) {
    if (auto started = platform::start_program(restart->program, restart->args); !started) {
      log::to_stderr("could not start the new version: " + started.error().message);
      return kFatalStatus;
    }
  }
  return status;
}

}  // namespace bw::app
