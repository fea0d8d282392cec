/*
 * Builds the pages shown in place of the hosted application and decides when to try it again. A
 * load failure enters through on_load_failed, which either declines it or answers with a filled-in
 * offline page while a timer waits. The timer, the network signal and navigate lead to a new load,
 * whose failure comes back the same way; on_page_committed ends the cycle. The failed address, the
 * due time and the automatic flag carry the state between these calls.
 */
#include "app/offline.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "base/embedded.hpp"
#include "base/i18n.hpp"
#include "base/json.hpp"
#include "base/markup.hpp"
#include "base/url.hpp"

namespace bw::app {
namespace {

// Line breaks become spaces before the end is trimmed, so "Timed out.\n" gives "Timed out". The
// final full stop goes because the sentence around the text adds its own.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

// Markup text: what escapes XML text and attributes escapes HTML's too.
std::string html_escape(std::string_view text) { return xml_escape(text); }

// The search resumes after the inserted text, so a `to` that contains `from` cannot loop for ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A page that stands in for the hosted one, in the look they share, with the
// product's name and the reason filled in.
std::string stand_in_page(std::string_view name, std::string_view product, std::string_view reason,
                          std::string_view background) {
  // Without the template a bare paragraph still shows the reason; the other placeholders then find
  // nothing to replace.
  const embedded::File* file = embedded::find(embedded::offline_page, name);
  std::string page = file ? std::string(file->text()) : std::string("<p>{{REASON}}</p>");
  const embedded::File* style = embedded::find(embedded::offline_page, "/stand-in.css");
  replace_all(page, "{{STYLE}}", style ? style->text() : std::string_view());
  replace_all(page, "{{BACKGROUND}}", html_escape(background));
  replace_all(page, "{{LANG}}", html_escape(text_language()));
  replace_all(page, "{{DIR}}", right_to_left() ? "rtl" : "ltr");
  replace_all(page, "{{PRODUCT}}", html_escape(product));
  replace_all(page, "{{REASON}}", html_escape(reason));
  return page;
}

}  // namespace

// No value means that no offline page is due: the load was cancelled or interrupted, or the failed
// address is not on the hosted origin.
std::optional<std::string> offline_reason(const platform::LoadFailure& failure, std::string_view hosted_origin) {
  using Kind = platform::LoadFailureKind;
  if (failure.kind == Kind::Cancelled || failure.kind == Kind::Interrupted) return std::nullopt;
  auto url = Url::parse(failure.url);
  auto hosted = Url::parse(hosted_origin);
  if (!url || !hosted || url->origin() != hosted->origin()) return std::nullopt;
  const std::string host = isolated(url->host());
  switch (failure.kind) {
    case Kind::NameNotResolved: return trf("The address {} could not be found.", host);
    case Kind::ConnectionRefused: return trf("{} refused the connection.", host);
    case Kind::ConnectionReset: return trf("The connection to {} was reset.", host);
    case Kind::TimedOut: return trf("{} did not answer in time.", host);
    case Kind::Unreachable: return trf("{} cannot be reached from this network.", host);
    // Translators: {0} is the address, {1} the web view's own reason (in English).
    case Kind::Tls: return trf("The connection to {0} is not secure: {1}.", host, isolated(one_line(failure.detail)));
    case Kind::Other:
    case Kind::Cancelled:
    case Kind::Interrupted: break;
  }
  if (failure.detail.empty()) return trf("The connection to {} failed.", host);
  // Translators: {0} is the address, {1} the web view's own reason (in English).
  return trf("The connection to {0} failed: {1}.", host, isolated(one_line(failure.detail)));
}

// CSS takes alpha from 0 to 1, so a byte of 51 is written as 0.2. Opaque colours use the short
// form: 08 08 0c ff gives "#08080c".
std::string css_colour(const std::array<std::uint8_t, 4>& rgba) {
  if (rgba[3] == 0xff) return fmt::format("#{:02x}{:02x}{:02x}", rgba[0], rgba[1], rgba[2]);
  return fmt::format("rgba({}, {}, {}, {})", rgba[0], rgba[1], rgba[2], rgba[3] / 255.0);
}

// Only the wording depends on the kind; on_load_failed schedules the retry for a TLS failure too.
std::string offline_advice(platform::LoadFailureKind kind) {
  if (kind == platform::LoadFailureKind::Tls) {
    return tr("The connection is not secure, so the application is not shown. This cannot be bypassed: try "
              "again later, or tell the application's provider.");
  }
  return tr("Check your network connection. The application opens by itself as soon as it can be reached.");
}

std::string offline_page(std::string_view product, const OfflineNotice& notice, std::string_view retry_url,
                         std::chrono::seconds next_attempt, std::string_view background) {
  std::string page = stand_in_page("/offline.html", product, notice.reason, background);
  replace_all(page, "{{ADVICE}}", html_escape(notice.advice));
  replace_all(page, "{{OUTCOME}}", html_escape(notice.outcome));
  replace_all(page, "{{RETRY}}", html_escape(tr("Retry")));
  replace_all(page, "{{TRYING}}", html_escape(tr("Trying to connect\u2026")));
  replace_all(page, "{{RETRY_URL}}", html_escape(retry_url));
  replace_all(page, "{{RETRY_SECONDS}}", std::to_string(next_attempt.count()));
  // The count's text for each second the page counts down, as the language
  // writes it for that number; the last one is for the attempt itself.
  Json counts = Json::array({tr("Trying again…")});
  // Entry n is the text for n seconds left, so a 5-second wait makes six entries. `n` is passed
  // twice: to choose the plural form and to fill the placeholder.
  for (long n = 1; n <= next_attempt.count(); ++n) {
    counts.push_back(trnf("Trying again in {} second", "Trying again in {} seconds", n, n));
  }
  replace_all(page, "{{COUNTS}}", html_escape(counts.dump()));
  return page;
}

std::string crash_page(std::string_view product, std::string_view reason, std::string_view reload_url,
                       std::string_view background) {
  std::string page = stand_in_page("/crashed.html", product, reason, background);
  replace_all(page, "{{RELOAD_URL}}", html_escape(reload_url));
  replace_all(page, "{{RELOAD}}", html_escape(tr("Reload")));
  replace_all(page, "{{HINT}}", html_escape(tr("or press F5")));
  return page;
}

// Answers the present delay and doubles the stored one, up to kLongest, for the next failure.
std::chrono::seconds RetryBackoff::next() {
  std::chrono::seconds now = next_;
  next_ = std::min(next_ * 2, kLongest);
  return now;
}

OfflineRecovery::OfflineRecovery(Deps deps) : deps_(std::move(deps)) {}

std::optional<std::string> OfflineRecovery::on_load_failed(const platform::LoadFailure& failure) {
  auto reason = offline_reason(failure, deps_.hosted_origin);
  if (!reason) return std::nullopt;
  OfflineNotice notice{std::move(*reason), offline_advice(failure.kind), {}};
  // True when a page load other than retry() failed while the timer was still pending. It must be
  // read before the lines below overwrite the state it tests.
  const bool asked_while_waiting = failed_url_ && due_ && !automatic_attempt_;
  automatic_attempt_ = false;
  failed_url_ = failure.url;
  std::chrono::seconds delay{};
  // Rounding up shows 3.2 seconds left as 4; a due time already past gives 0. This branch leaves
  // the timer and the backoff alone, so repeated manual attempts do not lengthen the wait.
  if (asked_while_waiting) {
    // The automatic attempt stays when it was due.
    delay = std::max(std::chrono::ceil<std::chrono::seconds>(*due_ - now()), std::chrono::seconds(0));
    notice.outcome = tr("Tried again just now: still no connection.");
  } else {
    delay = backoff_.next();
    due_ = now() + delay;
    deps_.timer->start(delay, [this] { retry(); });
  }
  return offline_page(deps_.product, notice, failure.url, delay, deps_.background);
}

// Meant for a page that really loaded: called for the offline page, it would stop the timer and
// forget the address to retry.
void OfflineRecovery::on_page_committed() {
  failed_url_.reset();
  due_.reset();
  automatic_attempt_ = false;
  deps_.timer->stop();
  backoff_.reset();
}

// The backoff is not reset, so if this attempt fails too, the next wait is still the longer one.
void OfflineRecovery::on_network_available() {
  if (failed_url_) retry();
}

// False means that no failure is pending and nothing was loaded. Otherwise the new address
// replaces the failed one, and later automatic attempts go there as well.
bool OfflineRecovery::navigate(const std::string& url) {
  if (!failed_url_) return false;
  failed_url_ = url;
  deps_.load(url);
  return true;
}

// The state is set before the load starts, so a failure reported from within load() already counts
// as automatic and gets a new delay.
void OfflineRecovery::retry() {
  if (!failed_url_) return;
  deps_.timer->stop();
  due_.reset();
  automatic_attempt_ = true;
  deps_.load(*failed_url_);
}

}  // namespace bw::app
