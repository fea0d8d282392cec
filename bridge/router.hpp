#pragma once
// Decides what happens to every decoded call: invoke key, origin, capability
// check, then hand-off to the service that owns the command.
//
// Threads: route() runs on the UI thread, where requests arrive. Command bodies
// run on the worker pool, or at once on the UI thread when their table entry
// says so. The reply function may be called from any thread, at most once.
#include <functional>
#include <memory>
#include <string_view>

#include "base/log.hpp"
#include "bridge/call.hpp"
#include "bridge/capability.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/origin.hpp"
#include "bridge/protocol.hpp"
#include "bridge/registry.hpp"

namespace bw::bridge {

// Where the router writes its one diagnostic line (an invoke key mismatch).
using DiagnosticSink = std::function<void(std::string_view line)>;
// How much of a value sent by a page a diagnostic line shows, in characters.
inline constexpr std::size_t kEchoedCharacters = 64;

// The pieces of a command name: "plugin:" + service + "|" + command. The command
// ends at the next "|", and is empty when the name has no "|".
struct CommandName {
  bool is_service = false;  // begins with "plugin:"
  std::string_view service;
  std::string_view command;
};
[[nodiscard]] CommandName split_command_name(std::string_view name);

class Router {
 public:
  Router(InvokeKey key, std::shared_ptr<const CapabilitySet> capabilities,
         std::shared_ptr<const ServiceRegistry> services, OriginForms forms,
         DiagnosticSink diagnostics = &log::to_stderr);

  // UI thread. Answers through `reply` exactly once, except when the invoke key
  // does not match: then the call is dropped and `reply` is never called.
  void route(InvokeRequest request, std::shared_ptr<WebviewHandle> webview, ReplyFn reply) const;

 private:
  InvokeKey key_;
  std::shared_ptr<const CapabilitySet> capabilities_;
  std::shared_ptr<const ServiceRegistry> services_;
  OriginForms forms_;
  DiagnosticSink diagnostics_;
};

}  // namespace bw::bridge
