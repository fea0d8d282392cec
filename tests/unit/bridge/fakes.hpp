#pragma once
// Stand-ins for the web view and the reply route in bridge tests.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/call.hpp"

namespace bw::bridge::testing {

class FakeWebview final : public WebviewHandle {
 public:
  FakeWebview(std::string window_label, std::string label)
      : window_label_(std::move(window_label)), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  bool evaluate(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    return true;
  }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::string window_label_, label_;
  std::mutex mutex_;
  std::vector<std::string> scripts_;
};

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

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace bw::bridge::testing
