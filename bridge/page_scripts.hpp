#pragma once
// The scripts installed into every document before its own, in order.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace bw::bridge {

struct PageScriptInputs {
  std::string invoke_key;
  std::string os_name;       // "linux", "windows"
  std::string protocol;      // the scheme of bridge requests on Windows: "http" or "https"
  std::string request_base;  // where bridge requests go: "ipc://localhost/"
  std::string window_label;
  std::string webview_label;
  std::string pattern = "brownfield";
  bool freeze_prototype = false;
  // Page scripts of the registered services and families, in registration order.
  std::vector<std::string_view> plugin_scripts;
};

// 1 stub, 2 transport (with the key), 3 metadata, 4 core bundle, then one
// wrapped script per plug-in. Scripts 1 to 4 are for the main frame only.
[[nodiscard]] std::vector<std::string> page_scripts(const PageScriptInputs& in);

// `JSON.parse('<json text>')`: the text in a single-quoted literal, with a
// backslash put before every single quote and every backslash.
[[nodiscard]] std::string json_parse_call(std::string_view json_text);

}  // namespace bw::bridge
