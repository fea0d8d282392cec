#pragma once
// Commands that only test and benchmark builds register (CMake option
// BRINDLEWAX_TEST_COMMANDS), with a grant of their own for local pages of the
// window "main". The product's capability set never contains them.
#include "bridge/capability.hpp"
#include "bridge/service.hpp"

namespace bw::services::test {

// "test": `echo` answers its body unchanged (JSON or raw bytes) and notes when
// it was called; `echo` runs on the UI thread and `echo_on_workers` is
// the same command run on the worker pool, so a benchmark can tell the worker
// hop's cost; `echo_times` answers those moments (steady clock,
// microseconds) and forgets them, so a benchmark can time sequential calls
// more finely than page clocks allow; `echo_after`
// answers `value` after `ms` milliseconds; `stream` sends `messages` into the
// channel `channel` ({"json": value} or {"bytes": count}) and releases it;
// `stream_repeat` sends `count` messages into `channel`, each `bytes` raw
// bytes or, without `bytes`, the value `json`, and releases it (a stream of
// any length from a request of a few bytes); `posted_from` answers the
// document URLs of the messages posted since it last answered, in order.
class TestService final : public bridge::Service {
 public:
  std::string_view name() const override { return "test"; }
  std::span<const bridge::Command> commands() const override;

  Result<bridge::Reply> echo(const bridge::Args& args);
  Result<Json> echo_times(const bridge::Args& args);
  void echo_after(const bridge::Args& args, bridge::Resolver resolver);
  Result<> stream(const bridge::Args& args);
  Result<> stream_repeat(const bridge::Args& args);
  Result<Json> posted_from(const bridge::Args& args);

  // Any thread. The shell records the document URL of every posted message, so
  // tests can see which frame a message was attributed to.
  static void record_posted_from(std::string url);
};

// The manifest and grant of the test commands.
[[nodiscard]] bridge::Manifest test_manifest();
[[nodiscard]] bridge::CapabilityGrant test_grant();
// The window family's attention, badge and progress commands, which the product
// grants to no local page, for the shell's own test pages.
[[nodiscard]] bridge::CapabilityGrant test_desktop_grant();

// The shell's process commands for local pages of the window "main", with
// program scope entries: "python3" (any arguments), "echo-word" (`echo -n` and
// one word) and "sleep" (a number of seconds).
[[nodiscard]] bridge::CapabilityGrant test_shell_grant();
// The shell service's settings in test builds: `open` also admits absolute
// paths, so folders and missing files can be opened end to end.
[[nodiscard]] Json test_shell_settings();

}  // namespace bw::services::test
