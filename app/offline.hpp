#pragma once
// The offline page: what the window shows instead of the web view's bare error
// text when the hosted application cannot be loaded, and how it comes back by
// itself. UI thread only.
#include <array>
#include <chrono>
#include <cstdint>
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

// The offline and crash pages' background (a CSS colour): the window's, so
// that the page paints what the window showed before it.
inline constexpr std::string_view kStandInBackground = "#08080c";

// `rgba` as a CSS colour: "#rrggbb" when opaque.
[[nodiscard]] std::string css_colour(const std::array<std::uint8_t, 4>& rgba);

// What the user can do about `kind`: check the network, or, for a refused
// certificate, that nothing can bypass it.
[[nodiscard]] std::string offline_advice(platform::LoadFailureKind kind);

// What the offline page says.
struct OfflineNotice {
  std::string reason;   // what failed (offline_reason)
  std::string advice;   // what to do (offline_advice)
  // How an attempt that the user asked for ended; empty for the first failure
  // and for the automatic attempts.
  std::string outcome;
};

// The page itself: the product name, the notice, a Retry button that shows it
// is trying and loads `retry_url` again, and the seconds until the next
// automatic attempt.
[[nodiscard]] std::string offline_page(std::string_view product, const OfflineNotice& notice,
                                       std::string_view retry_url, std::chrono::seconds next_attempt,
                                       std::string_view background = kStandInBackground);

// The page shown when a page's web process ended: the product name, the
// one-line reason and a Reload button that loads `reload_url` again.
[[nodiscard]] std::string crash_page(std::string_view product, std::string_view reason, std::string_view reload_url,
                                     std::string_view background = kStandInBackground);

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
// the network is back, and stops once any real page is shown. An attempt that
// the user (or a deep link) started while the page waits keeps the automatic
// schedule as it was: its failure shows the outcome and the same countdown.
class OfflineRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  struct Deps {
    std::string hosted_origin;
    std::string product;
    // Starts a new load of the address in place of the offline page (so that
    // the page it leads to replaces it in the history).
    std::function<void(const std::string& url)> load;
    std::unique_ptr<platform::UiTimer> timer;
    // The time now; empty: the steady clock's.
    std::function<Clock::time_point()> now;
    // The page's background (a CSS colour).
    std::string background{kStandInBackground};
  };

  explicit OfflineRecovery(Deps deps);

  // The web view's main frame failed to load: the page to show in its place, or
  // nothing to leave the failure to the web view.
  [[nodiscard]] std::optional<std::string> on_load_failed(const platform::LoadFailure& failure);
  // A page other than the offline page was committed.
  void on_page_committed();
  // The system reports the network available (again).
  void on_network_available();
  // The shell goes to `url` (a deep link): while the offline page waits, `url`
  // is the address it tries from then on, and it is loaded here, in place of
  // the offline page, so the offline page stays out of the history; returns
  // whether it was. Otherwise the caller loads it.
  [[nodiscard]] bool navigate(const std::string& url);

  bool waiting() const { return failed_url_.has_value(); }

 private:
  void retry();
  Clock::time_point now() const { return deps_.now ? deps_.now() : Clock::now(); }

  Deps deps_;
  RetryBackoff backoff_;
  std::optional<std::string> failed_url_;
  // When the pending automatic attempt is due; none while one runs.
  std::optional<Clock::time_point> due_;
  bool automatic_attempt_ = false;  // the load under way is the shell's own attempt
};

}  // namespace bw::app
