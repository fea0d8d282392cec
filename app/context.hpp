#pragma once
// The application context: everything compiled in, built once before the event
// loop starts and read-only afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/config.hpp"
#include "base/embedded.hpp"
#include "base/result.hpp"
#include "bridge/capability.hpp"

namespace bw::app {

struct Context {
  Config config;
  PackageInfo package;
  const std::vector<embedded::File>* assets = nullptr;
  std::vector<std::uint8_t> icon;  // 16x16 RGBA
  std::shared_ptr<const bridge::CapabilitySet> capabilities;
};

[[nodiscard]] Result<Context> build_context();

inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;
// What a failed start of the configuration thread says before the system's text.
inline constexpr char kConfigThreadFailure[] = "unable to create thread with 8MiB stack: ";

// Runs `build` on a named thread with an 8 MiB stack and joins it at once.
// Fails with "unable to create thread with 8MiB stack: <os error>" when the
// thread cannot start; otherwise returns what `build` returned. `stack` is for
// tests, which ask for one no system can give.
[[nodiscard]] Result<Context> build_on_config_thread(const std::function<Result<Context>()>& build,
                                                     std::size_t stack = kConfigThreadStack);

}  // namespace bw::app
