#pragma once
// The program's whole lifetime: build the context, the services and the window,
// run the loop, deliver the exit, return the status.
#include <functional>

#include "app/context.hpp"

namespace bw::app {

inline constexpr int kFatalStatus = 101;

// Returns the process status: 0 after the last window closed, 101 on a fatal
// start error (one line on stderr first). `build` makes the context; tests pass
// a failing one.
[[nodiscard]] int run(const std::function<Result<Context>()>& build = build_context);

}  // namespace bw::app
