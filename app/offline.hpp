#pragma once
// The offline page: what the window shows instead of the web view's bare error
// text when the hosted application cannot be loaded, and how it comes back by
// itself. UI thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/timer.hpp"
#include "platform/window.hpp"

namespace bw::app {

// The one-line reason the page gives for `failure`, or nothing when the failure
// does not lead to the offline page: a load the user or a newer navigation
// cancelled, one a policy stopped, or one outside `hosted_origin`.
[[nodiscard]] std::optional<std::string> offline_reason(const platform::LoadFailure& failure,
                                                        std::string_view hosted_origin);

// The page itself: the product name, the reason, a Retry button that loads
// `retry_url` again, and the seconds until the next automatic attempt.
[[nodiscard]] std::string offline_page(std::string_view product, std::string_view reason,
                                       std::string_view retry_url, std::chrono::seconds next_attempt);

// The page shown when a page's web process ended: the product name, the
// one-line reason and a Reload button that loads `reload_url` again.
[[nodiscard]] std::string crash_page(std::string_view product, std::string_view reason, std::string_view reload_url);

// Delays between automatic attempts: 2 s, doubling up to 60 s.
class RetryBackoff {
 public:
  static constexpr std::chrono::seconds kFirst{2};
  static constexpr std::chrono::seconds kLongest{60};

  std::chrono::seconds next();
  void reset() { next_ = kFirst; }

 private:
  std::chrono::seconds next_ = kFirst;
};

// One web view's recovery: shows the page for a failed load of the hosted
// application, loads the failed address again after the backoff or as soon as
// the network is back, and stops once any real page is shown.
class OfflineRecovery {
 public:
  struct Deps {
    std::string hosted_origin;
    std::string product;
    // Starts a new load of the address (the web view's load).
    std::function<void(const std::string& url)> load;
    std::unique_ptr<platform::UiTimer> timer;
  };

  explicit OfflineRecovery(Deps deps);

  // The web view's main frame failed to load: the page to show in its place, or
  // nothing to leave the failure to the web view.
  [[nodiscard]] std::optional<std::string> on_load_failed(const platform::LoadFailure& failure);
  // A page other than the offline page was committed.
  void on_page_committed();
  // The system reports the network available (again).
  void on_network_available();
  // The shell is about to load `url` in place of the page shown: while the
  // offline page waits, `url` is the address it tries from then on.
  void navigate(const std::string& url);

  bool waiting() const { return failed_url_.has_value(); }

 private:
  void retry();

  Deps deps_;
  RetryBackoff backoff_;
  std::optional<std::string> failed_url_;
};

}  // namespace bw::app
