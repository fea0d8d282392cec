#pragma once
// Test doubles: a web view that records the statements queued in it, and a way
// to run one command of a service synchronously and capture its answer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/service.hpp"

namespace bw::bridge::testing {

class FakeWebview final : public WebviewHandle {
 public:
  explicit FakeWebview(std::string label) : label_(label), window_label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool evaluate(std::string script) override {
    if (gone) return false;
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    return true;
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

  std::atomic<bool> gone{false};
  std::atomic<bool> hold_acknowledgements{false};

 private:
  std::string label_;
  std::string window_label_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::function<void()>> held_;
};

inline std::shared_ptr<FakeWebview> fake_webview(std::string label) {
  return std::make_shared<FakeWebview>(std::move(label));
}

// Runs `command` of `service` on this thread and returns its answer.
inline Response run_command(Service& service, std::string_view command, Body body,
                            std::shared_ptr<WebviewHandle> webview = fake_webview("main"),
                            Headers headers = {}) {
  Response answer = Response::fail(Json("no answer"));
  const auto commands = service.commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return c.name == command; });
  if (it == commands.end()) return answer;
  Call call{std::move(webview), std::string(command), std::move(body), std::move(headers), {},
            Resolver([&](Response r) { answer = std::move(r); })};
  it->run(service, std::move(call));
  return answer;
}

}  // namespace bw::bridge::testing
