#pragma once
// The diagnostic log: debug, warning and error lines of the shell. The program
// installs no sink, so lines are discarded; tests and tools may install one.
// Lines that the user must see whatever the sink (a refused start, a store that
// could not be saved, a dropped call) go to standard error instead.
#include <string>
#include <string_view>

namespace bw::log {

enum class Level { Debug, Warning, Error };

using Sink = void (*)(Level level, std::string_view line);

// Any thread.
void set_sink(Sink sink);
void write(Level level, std::string_view line);

inline void debug(std::string_view line) { write(Level::Debug, line); }
inline void warning(std::string_view line) { write(Level::Warning, line); }
inline void error(std::string_view line) { write(Level::Error, line); }

// Any thread. Writes `line` and a line break to standard error in one call, so
// that lines from several threads never mix.
void to_stderr(std::string_view line);

}  // namespace bw::log
