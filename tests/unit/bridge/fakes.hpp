#pragma once
// Stand-ins for unit tests of the bridge and the services: a web view that
// records the statements queued in it, a reply route that records answers, and
// a way to run one command of a service through its table on this thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/service.hpp"

namespace bw::bridge::testing {

class FakeWebview final : public WebviewHandle {
 public:
  // A web view labelled like its window.
  explicit FakeWebview(std::string label) : FakeWebview(label, label) {}
  FakeWebview(std::string window_label, std::string label)
      : window_label_(std::move(window_label)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool evaluate(std::string script) override {
    if (gone) return false;
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    return true;
  }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

  // With `hold_acknowledgements`, the page is slow: a statement's `ran` waits
  // until acknowledge() instead of running at once.
  bool evaluate_then(std::string script, std::function<void()> ran) override {
    if (!evaluate(std::move(script))) return false;
    if (!hold_acknowledgements) {
      ran();
      return true;
    }
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(ran));
    return true;
  }
  // Runs up to `most` of the held acknowledgements, oldest first; answers how
  // many ran.
  std::size_t acknowledge(std::size_t most = SIZE_MAX) {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mutex_);
      const auto n = static_cast<std::ptrdiff_t>(std::min(most, held_.size()));
      held.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.begin() + n));
      held_.erase(held_.begin(), held_.begin() + n);
    }
    for (auto& ran : held) ran();
    return held.size();
  }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::string last() const {
    std::lock_guard lock(mutex_);
    return scripts_.empty() ? std::string() : scripts_.back();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
  }

  // A call's handle names its document; a page that replaced it drops what
  // comes for it (`dropping`).
  const platform::DocumentRef* document() const override { return document_ref ? &*document_ref : nullptr; }
  bool evaluate_or_drop(std::string script, std::function<void(bool)> done) override {
    if (!dropping) return WebviewHandle::evaluate_or_drop(std::move(script), std::move(done));
    if (gone) return false;
    done(false);
    return true;
  }
  std::optional<platform::DocumentRef> document_ref;
  std::atomic<bool> dropping{false};

  // While set, statements cannot be queued, as in a web view that is gone.
  std::atomic<bool> gone{false};
  std::atomic<bool> hold_acknowledgements{false};

 private:
  std::string window_label_, label_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::function<void()>> held_;
};

inline std::shared_ptr<FakeWebview> fake_webview(std::string label) {
  return std::make_shared<FakeWebview>(std::move(label));
}

// Records the responses a reply route receives, from any thread.
class ReplyRecorder {
 public:
  ReplyFn reply() {
    return [this](Response r) {
      std::lock_guard lock(mutex_);
      responses_.push_back(std::move(r));
      cv_.notify_all();
    };
  }
  // The first response, waiting up to `timeout` for it.
  std::optional<Response> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !responses_.empty(); })) return std::nullopt;
    return responses_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return responses_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Response> responses_;
};

// A call from one of the shell's own pages.
inline CallOrigin local_page() { return {OriginKind::Local, *Url::parse("bridge://localhost/")}; }

// Runs `command` of `service` through its table on this thread and returns the
// answer it gave before returning; "no answer" when it gave none or there is no
// such command. The call comes from a local page unless `origin` says otherwise.
inline Response run_command(Service& service, std::string_view command, Body body,
                            std::shared_ptr<WebviewHandle> webview = fake_webview("main"),
                            Headers headers = {}, CallOrigin origin = local_page()) {
  Response answer = Response::fail(Json("no answer"));
  const auto commands = service.commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return c.name == command; });
  if (it == commands.end()) return answer;
  Call call{std::move(webview), std::string(command), std::move(body), std::move(headers), {},
            Resolver([&](Response r) { answer = std::move(r); }), std::move(origin)};
  it->run(service, std::move(call));
  return answer;
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace bw::bridge::testing
