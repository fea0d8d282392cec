/*
 * Answers the pages' path commands: handlers check the arguments, call the path and base-directory
 * functions with the service's flavour, and turn the result into JSON. Those that answer a path
 * leave through answer_path, which refuses text that is not UTF-8. Only resolve_directory and
 * resolve use the system's folders; the others pass on just the text and the flavour. The
 * constructor also builds the script that tells pages the separator and delimiter.
 */
#include "services/path/path_service.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "bridge/args.hpp"

namespace bw::services::path {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::command;
using bridge::json_type_message;

PathFlavour flavour_of(const PathService& self) { return self.context().flavour; }

// Pages receive paths as JSON strings, so a path that is not valid UTF-8 (a
// folder name from the system can be any bytes) cannot be answered as one.
Result<Json> answer_path(Result<std::string> path) {
  std::string text = BW_TRY(std::move(path));
  if (!base::is_valid_utf8(text)) return fail("path contains invalid UTF-8 characters");
  return Json(std::move(text));
}

// `directory`: an unsigned 16-bit number naming one of the base directories.
Result<BaseDirectory> read_directory(const Args& args) {
  auto value = BW_TRY(args.required<std::uint16_t>("directory"));
  const std::uint16_t code = value;
  if (auto dir = base_directory_from_code(code)) return *dir;
  std::string expected;
  for (std::uint16_t c = platform::kFirstBaseDirectory; c <= platform::kLastBaseDirectory; ++c) {
    if (!expected.empty()) expected += ", ";
    expected += std::to_string(c);
  }
  return std::unexpected(args.invalid("directory", fmt::format("invalid value: {}, expected one of: {}", code, expected)));
}

Result<std::vector<std::string>> read_path_list(const Args& args, std::string_view key) {
  auto value = BW_TRY(args.required_value(key));
  const Json& v = *value;
  if (!v.is_array()) return std::unexpected(args.invalid(key, json_type_message(v, "a sequence")));
  std::vector<std::string> paths;
  paths.reserve(v.size());
  for (const Json& element : v) {
    // One element of the wrong type refuses the whole argument; an empty list passes.
    if (!element.is_string()) return std::unexpected(args.invalid(key, json_type_message(element, "a string")));
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

Result<Json> resolve_directory(PathService& self, const Args& args) {
  auto dir = BW_TRY(read_directory(args));
  auto path = BW_TRY(args.optional<std::string>("path"));
  std::optional<std::string_view> relative;
  // `relative` views the string held by `path`, which lives to the end of the call. Without a
  // `path` it stays unset, and the folder itself is the answer.
  if (path) relative = *path;
  return answer_path(resolve_base_directory(self.context(), dir, relative));
}

Result<Json> resolve(PathService& self, const Args& args) {
  auto paths = BW_TRY(read_path_list(args, "paths"));
  // Read anew on each call; a failure is reported whatever `paths` holds.
  auto cwd = self.context().folders->current_dir();
  if (!cwd) return fail("failed to read current dir: " + cwd.error().message);
  return answer_path(path::resolve(*cwd, paths, flavour_of(self)));
}

Result<Json> normalize(PathService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  // `path::` reaches the function of the enclosing namespace, not this command of the same name.
  // The local `path` does not interfere, because a name before `::` is looked up only among
  // namespaces, types and templates.
  return answer_path(path::normalize(path, flavour_of(self)));
}

Result<Json> join(PathService& self, const Args& args) {
  auto paths = BW_TRY(read_path_list(args, "paths"));
  return answer_path(path::join(paths, flavour_of(self)));
}

Result<Json> dirname(PathService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  auto up = parent(path, flavour_of(self));
  if (!up) return fail("path does not have a parent");
  return answer_path(simplify_verbatim(*up, flavour_of(self)));
}

Result<Json> extname(PathService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  auto ext = extension(path, flavour_of(self));
  if (!ext) return fail("path does not have an extension");
  return answer_path(std::string(*ext));
}

Result<Json> basename(PathService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  auto ext = BW_TRY(args.optional<std::string>("ext"));
  auto name = base_name(path, flavour_of(self));
  if (!name) return fail("path does not have a basename");
  // `ext` is a plain, case-sensitive suffix and need not be an extension: for "notes.txt", ".txt"
  // leaves "notes" and "txt" leaves "notes.". If it equals the whole name, the answer is an empty
  // string.
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return answer_path(std::string(*name));
}

Result<Json> is_absolute(PathService& self, const Args& args) {
  auto path = BW_TRY(args.required<std::string>("path"));
  return Json(path::is_absolute(path, flavour_of(self)));
}

constexpr auto kUi = bridge::Runs::OnUiThread;
// The table has static storage, so `commands` can return a view of it.
constexpr Command kPathCommands[] = {
    command<&resolve_directory>("resolve_directory", kUi),
    command<&resolve>("resolve", kUi),
    command<&normalize>("normalize", kUi),
    command<&join>("join", kUi),
    command<&dirname>("dirname", kUi),
    command<&extname>("extname", kUi),
    command<&basename>("basename", kUi),
    command<&is_absolute>("is_absolute", kUi),
};

// The page's view of the path syntax, fixed for the life of the page.
std::string make_page_script(PathFlavour flavour) {
  // js_string_literal makes each character a proper literal; a bare Windows backslash would escape
  // the closing quote. Doubled braces are fmt's way to write single ones.
  return fmt::format(
      "Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, 'path', "
      "{{ value: Object.freeze({{ sep: {}, delimiter: {} }}), enumerable: true }});",
      js_string_literal(std::string(1, separator(flavour))), js_string_literal(std::string(1, delimiter(flavour))));
}

}  // namespace

// The script is built from `context_`, not from the parameter, which has been moved from by then.
// Members are initialised in declaration order, so `context_` must stay declared before
// `page_script_`.
PathService::PathService(PathContext context)
    : context_(std::move(context)), page_script_(make_page_script(context_.flavour)) {}

std::span<const Command> PathService::commands() const { return kPathCommands; }

}  // namespace bw::services::path
