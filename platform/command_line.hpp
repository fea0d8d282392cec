#pragma once
// Command lines for Windows programs. Windows hands a program one string, and
// the program's C runtime splits it into its arguments by rules of its own: an
// argument is written so that the splitting gives it back whole, and can never
// become two. Pure text rules, tested on every build.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw::platform {

// `arg` as the C runtime reads it back: unchanged when it is not empty and holds
// no space, tab, line feed, vertical tab or quote; otherwise between quotes,
// each quote escaped by a backslash and the backslashes before a quote or
// before the closing quote doubled (elsewhere a backslash stands for itself).
[[nodiscard]] std::string quote_argument(std::string_view arg);

// The program between quotes, then each argument quoted, separated by single
// spaces. The runtime reads the program up to the next quote, without escapes,
// so a program name holding a quote cannot be written: it has none. Nor does
// text holding a NUL byte, which would end the command line early.
[[nodiscard]] std::optional<std::string> command_line(std::string_view program, std::span<const std::string> args);

// Whether `program` names a batch file (".bat" or ".cmd", any case). Windows
// runs one through its command interpreter, which reads the command line by
// its own rules: "%" and "!" expand variables even between quotes, and a quote
// ends the quoted part however it is escaped, after which "&", "|", "<", ">",
// "^" and parentheses start or redirect commands.
[[nodiscard]] bool is_batch_file(std::string_view program);

// Whether `arg` reaches a batch file as the data it is: none of the characters
// above, and no line break.
[[nodiscard]] bool batch_file_can_take(std::string_view arg);

}  // namespace bw::platform
