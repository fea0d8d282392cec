#pragma once
// The bridge's side of the run's windows and web views: it opens them with the
// page scripts and transports installed, serves bridge requests from the scheme
// and from posted messages, delivers the answers, emits the window events to the
// pages, applies the close guard, and quits the loop when the last window is gone.
//
// Threads: everything here runs on the UI thread, except that the web view
// handles given to commands may be used from any thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/capability.hpp"
#include "bridge/events.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/origin.hpp"
#include "bridge/protocol.hpp"
#include "bridge/registry.hpp"
#include "bridge/router.hpp"
#include "bridge/webviews.hpp"
#include "platform/window.hpp"

namespace bw::bridge {

class LiveWebview;

class Host {
 public:
  struct Options {
    // This build's spelling of the local origin and of the transport.
    OriginForms origin_forms = OriginForms::linux();
    TransportForms transport_forms = TransportForms::linux();
    bool freeze_prototype = false;
    // Told the document origin of every posted message before it is decoded.
    std::function<void(const std::string& origin)> observe_posted;
  };

  Host(platform::Backend& backend, InvokeKey key, std::shared_ptr<const CapabilitySet> capabilities,
       Options options);
  Host(platform::Backend& backend, InvokeKey key, std::shared_ptr<const CapabilitySet> capabilities)
      : Host(backend, std::move(key), std::move(capabilities), Options{}) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The events of the run, for the services that emit or listen.
  [[nodiscard]] Events& events() { return events_; }
  // The live web views by label, as commands reach them from any thread.
  [[nodiscard]] const Webviews& webviews() const { return webviews_; }
  // Setup, before the first window: the services that commands are routed to.
  void use_services(std::shared_ptr<ServiceRegistry> services);
  [[nodiscard]] const ServiceRegistry& services() const { return *services_; }

  // Opens a window and its web view (labelled like the window) at `url`. The
  // web view options carry the caller's settings (profile, schemes of its own);
  // the bridge adds its scripts, its scheme, the message handler and the close.
  [[nodiscard]] Result<> open(const platform::WindowOptions& window, platform::WebviewOptions webview,
                              const std::string& url);

  // The open window with that label, or nullptr.
  [[nodiscard]] platform::Window* find_window(std::string_view label) const;
  // The open web view with that label, or nullptr.
  [[nodiscard]] platform::WebView* find_webview(std::string_view label) const;
  // The labels of the open windows (each web view has its window's label).
  [[nodiscard]] std::vector<std::string> labels() const;

  // After the loop has ended: the pages can no longer be reached and every
  // window and web view is released.
  void close_all();

 private:
  struct Open {
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<platform::WebView> view;
    std::shared_ptr<LiveWebview> handle;
  };

  std::vector<std::string> page_scripts(const std::string& window_label, const std::string& webview_label) const;
  void serve_ipc(const std::string& label, platform::SchemeRequest request, platform::SchemeRespond respond);
  void on_message(const std::string& label, platform::PostedMessage message);
  bool on_close_requested(const std::string& label);
  void on_window_event(const std::string& label, const platform::WindowEvent& event);
  void on_destroyed(const std::string& label);
  std::shared_ptr<LiveWebview> live(const std::string& label) const;
  void emit_all(std::string_view name, const Json& payload);

  platform::Backend& backend_;
  std::string key_text_;
  Options options_;
  std::shared_ptr<const CapabilitySet> capabilities_;
  Webviews webviews_;
  Events events_;
  std::shared_ptr<ServiceRegistry> services_;
  std::unique_ptr<Router> router_;
  InvokeKey key_;
  std::map<std::string, Open, std::less<>> open_;  // by label
  // Kept until the loop has ended: the signal that reported a window's end is
  // still running inside the window object.
  std::vector<Open> closed_;
};

}  // namespace bw::bridge
