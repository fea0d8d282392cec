#pragma once
// Program scope entries: the programs that the capability set lets pages start,
// with the arguments each accepts, and resolving a page's request against them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "services/shell/regex.hpp"

namespace bw::services::shell {

// One element of an entry's argument list: a fixed argument, or a pattern the
// page's argument at the same position must match.
using ScopeArg = std::variant<std::string, Regex>;

struct ProgramEntry {
  std::string name;     // what pages ask for
  std::string command;  // what is started (empty for a companion program)
  bool any_args = false;         // `args: true`
  std::vector<ScopeArg> args;    // otherwise the exact list (`false` is an empty one)
  bool sidecar = false;
};

// Turns a leading base-directory variable of `cmd` into its folder; fails when
// it cannot, and the text is then used as it stands.
using CommandResolver = std::function<Result<std::string>(std::string_view cmd)>;

// An entry from its JSON form. Validators are compiled here ("^" + validator +
// "$" unless `raw`): a bad one fails with "invalid regex <pattern>: <reason>".
// Without `cmd` and without `sidecar`: "The shell scope `command` value is required."
[[nodiscard]] Result<ProgramEntry> parse_program_entry(const Json& value, const CommandResolver& resolve);

// The page's `args`: none (null), one string, or a list of strings.
using CallArgs = std::variant<std::monostate, std::string, std::vector<std::string>>;

// The argument list `entry` admits for the page's `args`, or the scope's refusal.
[[nodiscard]] Result<std::vector<std::string>> build_arguments(const ProgramEntry& entry,
                                                               const CallArgs& args);

struct ResolvedProgram {
  std::string program;
  std::vector<std::string> args;
};

// What starting `program` means under `entries` (in candidate order): the first
// entry with that name, its sidecar flag, then its arguments. `sidecar_item` is
// the external-binaries item when a companion program was asked for; such a
// program is placed in `executable_dir`.
[[nodiscard]] Result<ResolvedProgram> resolve_in_entries(const std::vector<const ProgramEntry*>& entries,
                                                         std::string_view program, const CallArgs& args,
                                                         const std::optional<std::string>& sidecar_item,
                                                         const Result<std::string>& executable_dir);

// The whole resolution for `execute` and `spawn`, with the texts pages see.
// `external_bin` is the packaging list of companion programs (absent here).
[[nodiscard]] Result<ResolvedProgram> resolve_program(
    const std::vector<const ProgramEntry*>& entries, std::string_view program, const CallArgs& args,
    bool sidecar, const std::optional<std::vector<std::string>>& external_bin,
    const Result<std::string>& executable_dir);

}  // namespace bw::services::shell
