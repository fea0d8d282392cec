#pragma once
// The program's whole lifetime: build the context, the services and the window,
// run the loop, deliver the exit, return the status.
#include <functional>
#include <string>

#include "app/cli.hpp"
#include "app/context.hpp"

namespace bw::app {

inline constexpr int kFatalStatus = 101;

struct RunOptions {
  // The web view runtime's helper program that must exist; empty: the runtime's
  // own. Tests name a missing one.
  std::string web_process;
  // A page of the hosted application to open (its checked address), from a deep
  // link: the start page hands over to it, or the shell already running with
  // this profile is asked to open it. Empty: the application's front page.
  std::string deep_link;
};

// Returns the process status: 0 after the last window closed or when another
// shell already runs with the same profile folder (it is asked to present its
// window, or has taken the deep link), 2 when that shell refused the deep link,
// 101 on a fatal start error (one line on stderr first). `build` makes
// the context; tests pass a failing one.
[[nodiscard]] int run(const std::function<Result<Context>()>& build = build_context,
                      const RunOptions& options = {});

}  // namespace bw::app
