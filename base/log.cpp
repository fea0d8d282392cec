/*
 * Hands log lines to one process-wide sink held in an atomic pointer.
 */
#include "base/log.hpp"

#include <atomic>

namespace bw::log {
namespace {
std::atomic<Sink> g_sink{nullptr};
}

void set_sink(Sink sink) { g_sink.store(sink); }

void write(Level level, std::string_view line) {
  // One load, so the null test and the call see the same sink.
  if (Sink s = g_sink.load()) s(level, line);
}

}  // namespace bw::log
