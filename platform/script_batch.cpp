#include "platform/script_batch.hpp"

#include <string_view>

namespace bw::platform {
namespace {

// The line break ends a trailing line comment inside the statement.
constexpr std::string_view kOpen = "try{";
constexpr std::string_view kClose = "\n}catch(_){}\n";

std::size_t wrapped_size(const std::string& s) { return kOpen.size() + s.size() + kClose.size(); }

}  // namespace

std::vector<ScriptBatch> batch_scripts(std::vector<std::string> statements, std::size_t limit) {
  std::vector<ScriptBatch> out;
  std::size_t i = 0;
  while (i < statements.size()) {
    // Find how many of the following statements fit one batch.
    std::size_t end = i;
    std::size_t bytes = 0;
    while (end < statements.size() && statements[end].size() <= limit &&
           (end == i || bytes + wrapped_size(statements[end]) <= limit)) {
      bytes += wrapped_size(statements[end]);
      ++end;
    }
    if (end - i <= 1) {
      out.push_back({std::move(statements[i]), 1});
      i += 1;
      continue;
    }
    ScriptBatch batch;
    batch.script.reserve(bytes);
    for (std::size_t k = i; k < end; ++k) {
      batch.script += kOpen;
      batch.script += statements[k];
      batch.script += kClose;
    }
    batch.count = end - i;
    out.push_back(std::move(batch));
    i = end;
  }
  return out;
}

}  // namespace bw::platform
