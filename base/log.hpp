#pragma once
// The diagnostic log: debug, warning and error lines of the shell. The program
// installs no sink, so lines are discarded; tests and tools may install one.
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

}  // namespace bw::log
