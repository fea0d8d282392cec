#pragma once
// The desktop session as pages reach it through the web's interfaces: keeping
// the screen awake (a wake lock), and whether the user is there (idle time and
// the screen lock). UI thread only; every answer comes on the UI loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace bw::platform {

// The screen saver and the session's idle stay off while this lives.
class ScreenInhibit {
 public:
  virtual ~ScreenInhibit() = default;
};

using InhibitDone = std::function<void(Result<std::unique_ptr<ScreenInhibit>>)>;

// Asks the session to keep the screen on for `app_name`, saying `reason`;
// fails where the session offers no way to.
void inhibit_screen(std::string app_name, std::string reason, InhibitDone done);

// What the session tells of the user: each absent where it cannot be read.
struct SessionPresence {
  std::optional<std::chrono::milliseconds> idle;  // since the last input
  std::optional<bool> locked;                     // the screen is locked
};

// Reads the session's idle time and its lock once.
void read_presence(std::function<void(SessionPresence)> done);

// The program ends: sends what is still on its way to the session's bus, a
// short while at most.
void flush_session();

}  // namespace bw::platform
