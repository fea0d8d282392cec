// Windows keeps no wake lock or idle watch for pages yet: both fail as where
// the desktop offers neither.
#include "platform/session.hpp"

namespace bw::platform {

void inhibit_screen(std::string, std::string, InhibitDone done) {
  done(fail("the session offers no way to keep the screen on"));
}
void read_presence(std::function<void(SessionPresence)> done) { done({}); }
void flush_session() {}

}  // namespace bw::platform
