#pragma once
// Statements for one web view that are waiting in the same turn of the UI loop
// go to the page together: each evaluation costs a trip to the web process and
// a compile there, whatever its size. Each statement of a batch is wrapped on
// its own, so one that throws cannot keep the next from running, and the order
// is kept.
#include <cstddef>
#include <string>
#include <vector>

namespace bw::platform {

struct ScriptBatch {
  std::string script;
  std::size_t count = 0;  // how many statements it carries
};

// A statement joined into a batch is limited to this size; a longer one goes
// alone, and a batch stops growing once it holds about this much.
inline constexpr std::size_t kScriptBatchBytes = 256 * 1024;

// Splits `statements` into evaluations, in order. A batch of one statement is
// that statement unchanged.
std::vector<ScriptBatch> batch_scripts(std::vector<std::string> statements,
                                       std::size_t limit = kScriptBatchBytes);

}  // namespace bw::platform
