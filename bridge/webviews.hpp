#pragma once
// The live web views of the run, by label, so that any thread can reach a web
// view it knows only by name (event delivery, answers to posted messages).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/call.hpp"

namespace bw::bridge {

// The refusal when a statement cannot be queued because its web view is gone.
[[nodiscard]] Error webview_gone(std::string_view label);

// Thread-safe: one lock guards the map; handles are shared, so a caller keeps
// using a handle after it was removed (its evaluate() then fails).
class Webviews {
 public:
  // Any thread. A web view with the same label replaces the earlier one.
  void add(std::shared_ptr<WebviewHandle> webview);
  // Any thread. Removes the web view with that label, if any.
  void remove(std::string_view label);

  [[nodiscard]] std::shared_ptr<WebviewHandle> find(std::string_view label) const;
  [[nodiscard]] std::vector<std::shared_ptr<WebviewHandle>> all() const;

  // Any thread. Queues `script` in the web view with that label; fails when
  // there is none or it is gone.
  [[nodiscard]] Result<> evaluate(std::string_view label, std::string script) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebviewHandle>, std::less<>> views_;  // by label
};

}  // namespace bw::bridge
