#include "bridge/webviews.hpp"

#include <fmt/format.h>

namespace bw::bridge {

Error webview_gone(std::string_view label) {
  return Error{fmt::format("failed to evaluate script: web view `{}` is gone", label)};
}

void Webviews::add(std::shared_ptr<WebviewHandle> webview) {
  if (!webview) return;
  std::string label = webview->label();
  std::lock_guard lock(mutex_);
  views_.insert_or_assign(std::move(label), std::move(webview));
}

void Webviews::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = views_.find(label); it != views_.end()) views_.erase(it);
}

std::shared_ptr<WebviewHandle> Webviews::find(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WebviewHandle>> Webviews::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WebviewHandle>> out;
  out.reserve(views_.size());
  for (const auto& [label, view] : views_) out.push_back(view);
  return out;
}

Result<> Webviews::evaluate(std::string_view label, std::string script) const {
  // The handle is evaluated outside the lock: evaluate() may take the web view's
  // own queue lock, and nothing here needs to be held across it.
  auto view = find(label);
  if (!view || !view->evaluate(std::move(script))) return std::unexpected(webview_gone(label));
  return {};
}

}  // namespace bw::bridge
