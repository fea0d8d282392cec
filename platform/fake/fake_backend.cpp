/*
 * Hands out windows and web views that the caller owns, keeping plain pointers to them for lookup
 * by label. Creation adds the pointer and the destructor removes it, so the backend must outlive
 * both.
 */
#include "platform/fake/fake_backend.hpp"

#include <algorithm>

namespace bw::platform::fake {
namespace {

template <typename T>
void forget(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// With duplicate labels the earliest created live item wins; an unknown label gives null.
template <typename T>
T* by_label(const std::vector<T*>& list, const std::string& label) {
  auto it = std::find_if(list.begin(), list.end(), [&](T* item) { return item->label() == label; });
  return it == list.end() ? nullptr : *it;
}

}  // namespace

FakeWindow::~FakeWindow() { forget(backend_.windows, this); }
FakeWebView::~FakeWebView() { forget(backend_.webviews, this); }

// The first registration of the scheme takes the request. Without one the result is false and
// `respond` is never called.
bool FakeWebView::request(const std::string& scheme, SchemeRequest request, SchemeRespond respond) const {
  for (const SchemeRegistration& r : options.schemes) {
    if (r.scheme != scheme) continue;
    r.handler(std::move(request), std::move(respond));
    return true;
  }
  return false;
}

Result<std::unique_ptr<Window>> FakeBackend::create_window(const WindowOptions& options, WindowCallbacks callbacks) {
  auto window = std::make_unique<FakeWindow>(*this, options, std::move(callbacks));
  windows.push_back(window.get());
  return window;
}

Result<std::unique_ptr<WebView>> FakeBackend::create_webview(Window&, WebviewOptions options) {
  if (fail_webviews) return fail("the web view could not be created");
  auto view = std::make_unique<FakeWebView>(*this, std::move(options));
  webviews.push_back(view.get());
  return view;
}

// Does not loop or wait: the status is one that quit() set before or during `ready`, else 0.
int FakeBackend::run(std::function<void()> ready) {
  if (ready) ready();
  return quit_status.value_or(0);
}

FakeWindow* FakeBackend::window(const std::string& label) const { return by_label(windows, label); }
FakeWebView* FakeBackend::webview(const std::string& label) const { return by_label(webviews, label); }

}  // namespace bw::platform::fake
