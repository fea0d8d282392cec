/*
 * Builds the JavaScript to install in a document from embedded sources whose placeholders take the
 * values of one web view. page_scripts fetches each source with script, substitutes values with
 * fill and appends the results in running order. Values become JavaScript expressions, through
 * json_form or js_string_literal, before they are substituted.
 */
#include "bridge/page_scripts.hpp"

#include <stdexcept>

#include "base/embedded.hpp"

namespace bw::bridge {
namespace {

std::string_view script(std::string_view path) {
  const embedded::File* f = embedded::find(embedded::bridge_scripts, path);
  if (!f) throw std::logic_error("missing embedded script " + std::string(path));
  return f->text();
}

// Replaces every `__TEMPLATE_<name>__` by `value`.
void fill(std::string& text, std::string_view name, std::string_view value) {
  const std::string token = "__TEMPLATE_" + std::string(name) + "__";
  // The search resumes behind the inserted value, so a value that contains its own token is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

// The text "linux" becomes JSON.parse('"linux"'), an expression that yields the string.
std::string json_form(const Json& value) { return json_parse_call(to_json_text(value)); }

}  // namespace

std::string json_parse_call(std::string_view json_text) {
  std::string out = "JSON.parse('";
  out.reserve(json_text.size() + json_text.size() / 16 + 16);
  // Copied in runs between the characters that need a backslash: a megabyte
  // answer is mostly runs.
  const char* run = json_text.data();
  const char* end = run + json_text.size();
  for (const char* p = run; p != end; ++p) {
    if (*p != '\'' && *p != '\\') continue;
    out.append(run, p);
    out.push_back('\\');
    // The quote or backslash itself starts the next run, so it is copied right after its
    // backslash: it's becomes it\'s.
    run = p;
  }
  out.append(run, end);
  out += "')";
  return out;
}

std::vector<std::string> page_scripts(const PageScriptInputs& in) {
  std::vector<std::string> out;
  out.emplace_back(script("/stub.js"));

  std::string transport(script("/transport.js"));
  fill(transport, "invoke_key", json_form(in.invoke_key));
  fill(transport, "os_name", json_form(in.os_name));
  fill(transport, "fetch_channel_data_command", json_form("plugin:__BRIDGE_CHANNEL__|fetch"));
  fill(transport, "request_base", json_form(in.request_base));
  out.push_back(std::move(transport));

  std::string metadata(script("/metadata.js"));
  fill(metadata, "window_label", js_string_literal(in.window_label));
  fill(metadata, "webview_label", js_string_literal(in.webview_label));
  out.push_back(std::move(metadata));

  std::string core = "(function () {\n";
  // Must precede the core text, which then runs with the prototype already frozen.
  if (in.freeze_prototype) core += "Object.freeze(Object.prototype);\n";
  std::string api(script("/core.js"));
  fill(api, "pattern", json_form(Json{{"pattern", in.pattern}}));
  fill(api, "os_name", json_form(in.os_name));
  fill(api, "protocol", json_form(in.protocol));
  core += api;
  // Optional, unlike the sources read through script, which throws when one is absent. It joins
  // the core's function and shares its scope.
  if (const embedded::File* events = embedded::find(embedded::bridge_scripts, "/events.js")) {
    core += "\n";
    core += events->text();
  }
  core += "\n})();\n";
  out.push_back(std::move(core));

  for (std::string_view plugin : in.plugin_scripts) {
    if (plugin.empty()) continue;
    out.push_back("(function () { " + std::string(plugin) + " })();");
  }
  return out;
}

}  // namespace bw::bridge
