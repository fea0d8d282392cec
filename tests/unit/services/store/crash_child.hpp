#pragma once
// The store_crash_child program, started and killed the way each system allows:
// it saves a 1 MB store again and again, alternating two contents, and writes
// "ready <microseconds a save takes>" once it runs.
#include <chrono>
#include <optional>
#include <string>

namespace bw::services::store::testing {

// How many times the crash test starts and kills the child: a process start
// takes a tenth of a second under Wine, a millisecond on Linux.
extern const int kCrashRounds;

class CrashChild {
 public:
  // The program's path, and whether it has been built.
  static std::string program();
  static bool built();

  // Starts the child saving `store` (its two contents also written whole into
  // the folder `expected`); started() tells whether it runs.
  CrashChild(const std::string& store, const std::string& expected);
  ~CrashChild();
  CrashChild(const CrashChild&) = delete;
  CrashChild& operator=(const CrashChild&) = delete;

  [[nodiscard]] bool started() const;
  // The child's first line, or nothing when none came within `timeout`.
  [[nodiscard]] std::optional<std::string> ready_line(std::chrono::milliseconds timeout);
  // Ends it outright (no chance to finish what it writes) and waits for it;
  // true when it ended by that and not by itself.
  [[nodiscard]] bool kill();

 private:
  struct Handles;
  Handles* handles_;
};

}  // namespace bw::services::store::testing
