/*
 * Passes log lines to the sink held in one atomic pointer, dropping them while it is null;
 * to_stderr bypasses it.
 */
#include "base/log.hpp"

#include <atomic>
#include <cstdio>

namespace bw::log {
namespace {
std::atomic<Sink> g_sink{nullptr};
}

void set_sink(Sink sink) { g_sink.store(sink); }

void write(Level level, std::string_view line) {
  if (Sink s = g_sink.load()) s(level, line);
}

void to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace bw::log
