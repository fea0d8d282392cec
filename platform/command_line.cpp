/*
 * Turns a program and its arguments into one Windows command line, and judges by characters alone
 * what a batch file can take; no state is kept between calls.
 */
#include "platform/command_line.hpp"

#include "base/ascii.hpp"

namespace bw::platform {

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Held-back backslashes are written once the next character is known: one before a quote
    // becomes three, so the quote stays text.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // A trailing run meets the closing quote: two become four.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<std::string> command_line(std::string_view program, std::span<const std::string> args) {
  // The explicit length 2 keeps the NUL in the searched set.
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) return std::nullopt;
  std::string out = "\"";
  out += program;
  out += '"';
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::nullopt;
    out += ' ';
    out += quote_argument(arg);
  }
  return out;
}

bool is_batch_file(std::string_view program) {
  if (program.size() < 4) return false;
  const std::string ext = ascii_lowercase(program.substr(program.size() - 4));
  return ext == ".bat" || ext == ".cmd";
}

bool batch_file_can_take(std::string_view arg) {
  return arg.find_first_of("\"%!^&|<>()\r\n") == std::string_view::npos;
}

}  // namespace bw::platform
