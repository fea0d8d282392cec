#include "bridge/router.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/workers.hpp"

namespace bw::bridge {
namespace {

void reject(const ReplyFn& reply, std::string text) { reply(Response::fail(Json(std::move(text)))); }

// The returned pointer outlives the local span, and a worker may use it after route() has
// returned, so commands() must hand out a table that stays in place, such as a static array.
const Command* find_command(const Service& service, std::string_view name) {
  auto commands = service.commands();
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const Command& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
}

// Runs a command body. A body that throws has already lost its call (and the
// call's resolver answered the page as it was destroyed); the exception must not
// take the thread down with it.
void run_command(const Command& command, Service& service, Call call) {
  try {
    command.run(service, std::move(call));
  } catch (const std::exception& e) {
    log::error(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    log::error(fmt::format("command {} failed", command.name));
  }
}

}  // namespace

CommandName split_command_name(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  CommandName out;
  if (!name.starts_with(kPrefix)) return out;
  out.is_service = true;
  std::string_view rest = name.substr(kPrefix.size());
  auto bar = rest.find('|');
  // Without a bar the whole rest is the service name. "plugin:store|get|x" gives service "store"
  // and command "get", both views into the given name, which must outlive them.
  out.service = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    out.command = after.substr(0, after.find('|'));
  }
  return out;
}

Router::Router(InvokeKey key, std::shared_ptr<const CapabilitySet> capabilities,
               std::shared_ptr<const ServiceRegistry> services, OriginForms forms,
               DiagnosticSink diagnostics)
    : key_(std::move(key)),
      capabilities_(std::move(capabilities)),
      services_(std::move(services)),
      forms_(std::move(forms)),
      diagnostics_(std::move(diagnostics)) {}

void Router::route(InvokeRequest request, std::shared_ptr<WebviewHandle> webview,
                   ReplyFn reply) const {
  if (!key_.matches(request.invoke_key)) {
    // The received value comes from the page: at most its start, written as a
    // JSON string so it cannot forge further log lines, and its length. The
    // run's own key is never written.
    if (diagnostics_) {
      const std::string& received = request.invoke_key;
      diagnostics_(fmt::format("invoke key mismatch: the call was dropped; received {} ({} bytes)",
                               js_string_literal(base::utf8_prefix(received, kEchoedCharacters)), received.size()));
    }
    return;
  }
  if (!webview) {
    reject(reply, "failed to acquire webview reference");
    return;
  }

  const std::string& name = request.command;
  OriginKind origin = classify_origin(request.url, forms_);
  std::vector<GrantEntry> grants = capabilities_->resolve(
      name, webview->window_label(), webview->label(), origin, request.url);
  CommandName parts = split_command_name(name);

  if ((parts.is_service || capabilities_->has_app_manifest()) && name != kChannelFetchCommand &&
      grants.empty()) {
    reject(reply, fmt::format("Command {} not allowed by ACL", name));
    return;
  }
  if (!parts.is_service) {
    reject(reply, fmt::format("Command {} not found", name));
    return;
  }

  std::shared_ptr<Service> service = services_->find(parts.service);
  if (!service) {
    reject(reply, fmt::format("plugin {} not found", parts.service));
    return;
  }
  const Command* command = find_command(*service, parts.command);
  if (!command) {
    reject(reply, fmt::format("Command {} not found", parts.command));
    return;
  }

  Call call{std::move(webview), std::string(parts.command), std::move(request.body),
            std::move(request.headers), std::move(grants), Resolver(std::move(reply)), {origin, request.url}};
  if (command->runs == Runs::OnUiThread) {
    run_command(*command, *service, std::move(call));
    return;
  }
  // std::function needs a copyable task; the call (and its resolver) is move-only.
  auto shared_call = std::make_shared<Call>(std::move(call));
  post_to_workers([command, service = std::move(service), shared_call] {
    run_command(*command, *service, std::move(*shared_call));
  });
}

}  // namespace bw::bridge
