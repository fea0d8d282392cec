#include "services/session/session_service.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "base/embedded.hpp"
#include "base/i18n.hpp"

namespace bw::services::session {
namespace {

using namespace std::chrono_literals;

// How often the shell looks whether the documents that hold locks or watches
// are still there (a crashed page's are not) and reads the session's state.
constexpr std::chrono::milliseconds kCheckEvery = 2s;

// A document's lock or watch: its web view, its document and its handle.
std::string page_key(const bridge::Call& call, std::uint32_t handle) {
  const platform::DocumentRef* document = call.webview->document();
  return fmt::format("{}\n{}\n{}", call.webview->label(), document ? document->token : "", handle);
}

std::string script(std::string_view name) {
  const embedded::File* file = embedded::find(embedded::service_scripts, name);
  if (!file) throw std::logic_error(fmt::format("missing embedded script {}", name));
  return std::string(file->text());
}

// {"user": ..., "screen": ...} as JSON text.
std::string state_of(const platform::SessionPresence& p, std::chrono::milliseconds threshold) {
  const bool idle = p.idle && *p.idle >= threshold;
  const bool locked = p.locked.value_or(false);
  return fmt::format(R"({{"user":"{}","screen":"{}"}})", idle ? "idle" : "active", locked ? "locked" : "unlocked");
}

}  // namespace

SessionService::SessionService(std::string product_name, surfaces::Surfaces& surfaces)
    : product_name_(std::move(product_name)),
      surfaces_(surfaces),
      page_script_(script("/session/wake-lock.js") + "\n" + script("/session/idle-detector.js")) {}

std::span<const bridge::Command> SessionService::commands() const {
  using bridge::command;
  using S = SessionService;
  constexpr auto kUi = bridge::Runs::OnUiThread;
  static constexpr bridge::Command kCommands[] = {
      command<&S::inhibit_idle>("inhibit_idle", kUi),
      command<&S::release_idle_inhibit>("release_idle_inhibit", kUi),
      command<&S::request_idle_permission>("request_idle_permission", kUi),
      command<&S::watch_idle>("watch_idle", kUi),
      command<&S::unwatch_idle>("unwatch_idle", kUi),
  };
  return kCommands;
}

void SessionService::inhibit_idle(const bridge::Args& args, bridge::Resolver resolver) {
  auto handle = args.required<std::uint32_t>("handle");
  if (!handle) return resolver.reject(handle.error().message);
  if (ended_) return resolver.reject("the program is ending");
  const std::string key = page_key(args.call(), *handle);
  locks_[key] = Lock{args.call().webview, nullptr};
  auto answer = std::make_shared<bridge::Resolver>(std::move(resolver));
  platform::inhibit_screen(product_name_, tr("A page keeps the screen on"),
                           [this, key, answer](Result<std::unique_ptr<platform::ScreenInhibit>> inhibit) {
                             auto it = locks_.find(key);
                             if (!inhibit) {
                               if (it != locks_.end() && !it->second.inhibit) locks_.erase(it);
                               return answer->reject(inhibit.error().message);
                             }
                             // Released while it was asked for: the inhibit goes at once.
                             if (it == locks_.end() || it->second.inhibit) return answer->reject("released");
                             it->second.inhibit = std::move(*inhibit);
                             answer->resolve(nullptr);
                             start_timer();
                           });
}

Result<> SessionService::release_idle_inhibit(const bridge::Args& args) {
  auto handle = BW_TRY(args.required<std::uint32_t>("handle"));
  locks_.erase(page_key(args.call(), handle));
  return {};
}

void SessionService::ask_idle_permission(const bridge::Call& call, platform::Unanswered unanswered,
                                         std::function<void(bool allowed)> done) {
  // The shell's own pages ask no one, as for notifications.
  if (call.origin.kind == bridge::OriginKind::Local) return done(true);
  platform::WebView* view = surfaces_.webview(call.webview->label());
  const std::string origin = call.origin.url.origin();
  // An opaque origin has nothing to show the user or to remember an answer by.
  if (!view || origin == "null") return done(false);
  view->ask_permission(origin, platform::PermissionKind::IdleDetection, unanswered,
                       [done = std::move(done)](platform::PermissionAnswer a) {
                         done(a == platform::PermissionAnswer::Allow);
                       });
}

void SessionService::request_idle_permission(const bridge::Args& args, bridge::Resolver resolver) {
  auto answer = std::make_shared<bridge::Resolver>(std::move(resolver));
  ask_idle_permission(args.call(), platform::Unanswered::Ask, [answer](bool allowed) { answer->resolve(allowed ? "granted" : "denied"); });
}

void SessionService::watch_idle(const bridge::Args& args, bridge::Resolver resolver) {
  auto handle = args.required<std::uint32_t>("handle");
  if (!handle) return resolver.reject(handle.error().message);
  auto threshold = args.required<std::uint64_t>("threshold");
  if (!threshold) return resolver.reject(threshold.error().message);
  if (std::chrono::milliseconds(*threshold) < kLeastIdleThreshold) {
    return resolver.reject(args.invalid("threshold", "must be at least 60000 ms").message);
  }
  auto events = bridge::channel_argument(args, "events", args.call().webview);
  if (!events) return resolver.reject(events.error().message);
  const bridge::Call& call = args.call();
  auto answer = std::make_shared<bridge::Resolver>(std::move(resolver));
  Watch watch{call.webview, std::move(*events), std::chrono::milliseconds(*threshold), {}};
  // Start never asks: a page asks first, as the standard has it.
  ask_idle_permission(call, platform::Unanswered::Deny, [this, key = page_key(call, *handle), watch = std::move(watch), answer](bool allowed) mutable {
    if (!allowed) return answer->reject("denied");
    platform::read_presence([this, key, watch = std::move(watch), answer](platform::SessionPresence p) mutable {
      // A session that tells neither: "active" for ever would be a lie.
      if (!p.idle && !p.locked) return answer->reject("unavailable");
      watch.last = state_of(p, watch.threshold);
      (void)watch.events->send_json_text(watch.last);
      watches_[key] = std::move(watch);
      answer->resolve(nullptr);
      start_timer();
    });
  });
}

Result<> SessionService::unwatch_idle(const bridge::Args& args) {
  auto handle = BW_TRY(args.required<std::uint32_t>("handle"));
  watches_.erase(page_key(args.call(), handle));
  return {};
}

void SessionService::start_timer() {
  if (ended_ || (locks_.empty() && watches_.empty())) return;
  if (!timer_) timer_ = platform::make_ui_timer();
  timer_->start(kCheckEvery, [this] {
    check_pages();
    poll_presence();
    start_timer();
  });
}

// A document that is gone (navigated away, its web process crashed) holds
// nothing any more.
void SessionService::check_pages() {
  auto check = [this](auto& table) {
    for (auto& [key, entry] : table) {
      const bool queued = entry.page->evaluate_or_drop("void 0", [&table, key = key](bool ran) {
        if (!ran) platform::post_to_ui([&table, key] { table.erase(key); });
      });
      if (!queued) platform::post_to_ui([&table, key = key] { table.erase(key); });
    }
  };
  check(locks_);
  check(watches_);
}

void SessionService::poll_presence() {
  if (watches_.empty()) return;
  platform::read_presence([this](platform::SessionPresence p) {
    for (auto& [key, watch] : watches_) {
      std::string now = state_of(p, watch.threshold);
      if (now == watch.last) continue;
      watch.last = now;
      (void)watch.events->send_json_text(now);
    }
  });
}

void SessionService::on_run_event(const bridge::RunEvent& event) {
  if (event.kind != bridge::RunEvent::Kind::Exit) return;
  ended_ = true;
  timer_.reset();
  locks_.clear();
  watches_.clear();
  platform::flush_session();
}

}  // namespace bw::services::session
