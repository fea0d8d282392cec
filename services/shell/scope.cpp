#include "services/shell/scope.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bw::services::shell {
namespace {

Result<ScopeArg> parse_scope_arg(const Json& value) {
  if (value.is_string()) return ScopeArg(value.get<std::string>());
  if (!value.is_object() || !value.contains("validator") || !value["validator"].is_string()) {
    return fail("a shell scope argument must be a string or an object with a string `validator`");
  }
  bool raw = false;
  if (auto it = value.find("raw"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return fail("the shell scope argument `raw` must be a boolean");
    raw = it->get<bool>();
  }
  std::string validator = value["validator"].get<std::string>();
  auto regex = BW_TRY(Regex::compile(raw ? validator : "^" + validator + "$"));
  return ScopeArg(std::move(regex));
}

// Null marks a fixed argument; build_arguments uses the result as a yes or no test.
const std::string* regex_source(const ScopeArg& arg) {
  if (const auto* regex = std::get_if<Regex>(&arg)) return &regex->source();
  return nullptr;
}

// Null, "" and an empty list count as no arguments. A list holding one empty string does not.
bool call_args_empty(const CallArgs& args) {
  if (std::holds_alternative<std::monostate>(args)) return true;
  if (const auto* one = std::get_if<std::string>(&args)) return one->empty();
  return std::get<std::vector<std::string>>(args).empty();
}

// The sidecar item's file name placed beside the running program (whose folder
// is taken from its parent when the program runs from a "deps" folder).
Result<std::string> sidecar_path(std::string_view item, const Result<std::string>& executable_dir) {
  auto prefix = [](const std::string& error) {
    return fail("The scoped sidecar command was validated, but failed to create the path to the command: " +
                error);
  };
  if (!executable_dir) return prefix(executable_dir.error().message);
  std::string dir = *executable_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the last
  // folder. For "/opt/app/deps/" the trailing slash is gone by now, the last folder is "deps" and
  // the result directory becomes "/opt/app".
  std::string_view last_dir = std::string_view(dir).substr(dir.rfind('/') + 1);
  if (last_dir == "deps") {
    auto slash = dir.rfind('/');
    // A bare "deps" or "/deps" would leave no folder to place the program in.
    if (slash == std::string::npos || slash == 0) return prefix("current executable path has no parent");
    dir.resize(slash);
  }
  std::string_view name = item;
  // Only the part after the last separator of either kind is kept, so "bin/tool" is placed as
  // "tool".
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  if (name.empty()) return prefix("the external binary has no file name");
  return dir + "/" + std::string(name);
}

}  // namespace

Result<ProgramEntry> parse_program_entry(const Json& value, const CommandResolver& resolve) {
  if (!value.is_object()) return fail("a shell scope entry must be an object");
  ProgramEntry entry;
  auto name = value.find("name");
  if (name == value.end() || !name->is_string()) return fail("the shell scope `name` value is required.");
  entry.name = name->get<std::string>();
  if (auto it = value.find("sidecar"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return fail("the shell scope `sidecar` value must be a boolean");
    entry.sidecar = it->get<bool>();
  }
  auto cmd = value.find("cmd");
  if (cmd != value.end() && !cmd->is_null()) {
    if (!cmd->is_string()) return fail("the shell scope `cmd` value must be a string");
    entry.command = cmd->get<std::string>();
    if (entry.command.starts_with('$') && resolve) {
      if (auto resolved = resolve(entry.command)) entry.command = *resolved;
    }
  } else if (!entry.sidecar) {
    return fail("The shell scope `command` value is required.");
  }
  if (auto it = value.find("args"); it != value.end() && !it->is_null()) {
    if (it->is_boolean()) {
      entry.any_args = it->get<bool>();
    } else if (it->is_array()) {
      for (const Json& element : *it) {
        auto arg = BW_TRY(parse_scope_arg(element));
        entry.args.push_back(std::move(arg));
      }
    } else {
      return fail("the shell scope `args` value must be a boolean or an array");
    }
  }
  return entry;
}

Result<std::vector<std::string>> build_arguments(const ProgramEntry& entry, const CallArgs& args) {
  // A single string stays one argument and is not split at spaces: "-l /tmp" reaches the program
  // as one item.
  if (entry.any_args) {
    if (const auto* one = std::get_if<std::string>(&args)) return std::vector<std::string>{*one};
    if (const auto* list = std::get_if<std::vector<std::string>>(&args)) return *list;
    return std::vector<std::string>{};
  }
  if (const auto* list = std::get_if<std::vector<std::string>>(&args)) {
    std::vector<std::string> out;
    // The entry's list drives the loop, so the result has exactly as many items as the entry.
    // Fixed items also take up a position: with the entry "-n", `^\d+$` and the page's list "x",
    // "5", the result is "-n", "5".
    for (std::size_t i = 0; i < entry.args.size(); ++i) {
      if (const auto* fixed = std::get_if<std::string>(&entry.args[i])) {
        out.push_back(*fixed);
        continue;
      }
      const Regex& validator = std::get<Regex>(entry.args[i]);
      if (i >= list->size()) {
        return fail(fmt::format(
            "Scoped command argument at position {} must match regex validation {} but it was not found", i,
            validator.source()));
      }
      if (!validator.search((*list)[i])) {
        return fail(fmt::format("Scoped command argument at position {} was found, but failed regex validation {}",
                                i, validator.source()));
      }
      out.push_back((*list)[i]);
    }
    return out;
  }
  // An entry with an empty list also counts as all fixed. A null or "" from the page then yields
  // the fixed arguments in full, while one validator is enough to require a list.
  const bool all_fixed =
      std::none_of(entry.args.begin(), entry.args.end(), [](const ScopeArg& a) { return regex_source(a); });
  if (all_fixed && call_args_empty(args)) {
    std::vector<std::string> out;
    for (const ScopeArg& a : entry.args) out.push_back(std::get<std::string>(a));
    return out;
  }
  return fail(fmt::format("Scoped command {} received arguments in an unexpected format", entry.name));
}

Result<ResolvedProgram> resolve_in_entries(const std::vector<const ProgramEntry*>& entries,
                                           std::string_view program, const CallArgs& args,
                                           const std::optional<std::string>& sidecar_item,
                                           const Result<std::string>& executable_dir) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const ProgramEntry* e) { return e->name == program; });
  if (found == entries.end()) return fail(fmt::format("Scoped command {} not found", program));
  const ProgramEntry& entry = **found;
  if (entry.sidecar != sidecar_item.has_value()) {
    return fail("The scoped command was called with the improper sidecar flag set");
  }
  auto built = BW_TRY(build_arguments(entry, args));
  ResolvedProgram out{entry.command, std::move(built)};
  if (sidecar_item) {
    out.program = BW_TRY(sidecar_path(*sidecar_item, executable_dir));
  }
  return out;
}

Result<ResolvedProgram> resolve_program(const std::vector<const ProgramEntry*>& entries,
                                        std::string_view program, const CallArgs& args, bool sidecar,
                                        const std::optional<std::vector<std::string>>& external_bin,
                                        const Result<std::string>& executable_dir) {
  if (!sidecar) {
    auto resolved = resolve_in_entries(entries, program, args, std::nullopt, executable_dir);
    // The detailed reason is replaced by one general text here; the companion path below passes
    // its reasons on unchanged.
    if (!resolved) return fail(fmt::format("program not allowed on the configured shell scope: {}", program));
    return resolved;
  }
  // "tool.exe" is looked up as "tool.exe" and as "tool". The length check keeps a bare ".exe" from
  // adding an empty name. The entry lookup further down still uses the name as the page gave it.
  std::vector<std::string> names{std::string(program)};
  if (program.size() > 4 && program.ends_with(".exe")) names.emplace_back(program.substr(0, program.size() - 4));
  std::optional<std::string> item;
  if (external_bin) {
    for (const std::string& bin : *external_bin) {
      if (std::find(names.begin(), names.end(), bin) != names.end()) {
        item = bin;
        break;
      }
    }
  }
  // Also reached when no packaging list was given at all, so companion programs are then refused.
  if (!item) {
    return fail(fmt::format("sidecar not configured under the bundle's external binaries (`externalBin`): {}",
                            program));
  }
  return resolve_in_entries(entries, program, args, item, executable_dir);
}

}  // namespace bw::services::shell
