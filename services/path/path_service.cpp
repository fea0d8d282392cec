#include "services/path/path_service.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/args.hpp"

namespace bw::path {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Command;
using bridge::Service;
using bridge::json_type_message;

const PathContext& context_of(Service& self) { return static_cast<PathService&>(self).context(); }
PathFlavour flavour_of(Service& self) { return context_of(self).flavour; }

void reject(Call& call, const Error& error) { call.resolver.reject(Json(error.message)); }

// Pages receive paths as JSON strings, so a path that is not valid UTF-8 (a
// folder name from the system can be any bytes) cannot be answered as one.
void answer_path(Call& call, Result<std::string> path) {
  if (!path) return reject(call, path.error());
  if (!is_valid_utf8(*path)) return call.resolver.reject(Json("path contains invalid UTF-8 characters"));
  call.resolver.resolve(Json(std::move(*path)));
}

// `directory`: an unsigned 16-bit number naming one of the base directories.
Result<BaseDirectory> read_directory(const Args& args) {
  auto value = args.required<std::uint16_t>("directory");
  if (!value) return std::unexpected(value.error());
  const std::uint16_t code = *value;
  if (auto dir = base_directory_from_code(code)) return *dir;
  std::string expected;
  for (std::uint16_t c = platform::kFirstBaseDirectory; c <= platform::kLastBaseDirectory; ++c) {
    if (!expected.empty()) expected += ", ";
    expected += std::to_string(c);
  }
  return std::unexpected(args.invalid("directory", fmt::format("invalid value: {}, expected one of: {}", code, expected)));
}

Result<std::vector<std::string>> read_path_list(const Args& args, std::string_view key) {
  auto value = args.required_value(key);
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  if (!v.is_array()) return std::unexpected(args.invalid(key, json_type_message(v, "a sequence")));
  std::vector<std::string> paths;
  paths.reserve(v.size());
  for (const Json& element : v) {
    if (!element.is_string()) return std::unexpected(args.invalid(key, json_type_message(element, "a string")));
    paths.push_back(element.get<std::string>());
  }
  return paths;
}

void resolve_directory(Service& self, Call call) {
  Args args(call);
  auto dir = read_directory(args);
  if (!dir) return reject(call, dir.error());
  auto path = args.optional<std::string>("path");
  if (!path) return reject(call, path.error());
  std::optional<std::string_view> relative;
  if (*path) relative = **path;
  answer_path(call, resolve_base_directory(context_of(self), *dir, relative));
}

void resolve(Service& self, Call call) {
  auto paths = read_path_list(Args(call), "paths");
  if (!paths) return reject(call, paths.error());
  auto cwd = context_of(self).folders->current_dir();
  if (!cwd) return call.resolver.reject(Json("failed to read current dir: " + cwd.error().message));
  answer_path(call, path::resolve(*cwd, *paths, flavour_of(self)));
}

void normalize(Service& self, Call call) {
  auto path = Args(call).required<std::string>("path");
  if (!path) return reject(call, path.error());
  answer_path(call, path::normalize(*path, flavour_of(self)));
}

void join(Service& self, Call call) {
  auto paths = read_path_list(Args(call), "paths");
  if (!paths) return reject(call, paths.error());
  answer_path(call, path::join(*paths, flavour_of(self)));
}

void dirname(Service& self, Call call) {
  auto path = Args(call).required<std::string>("path");
  if (!path) return reject(call, path.error());
  auto up = parent(*path, flavour_of(self));
  if (!up) return call.resolver.reject(Json("path does not have a parent"));
  answer_path(call, simplify_verbatim(*up, flavour_of(self)));
}

void extname(Service& self, Call call) {
  auto path = Args(call).required<std::string>("path");
  if (!path) return reject(call, path.error());
  auto ext = extension(*path, flavour_of(self));
  if (!ext) return call.resolver.reject(Json("path does not have an extension"));
  answer_path(call, std::string(*ext));
}

void basename(Service& self, Call call) {
  Args args(call);
  auto path = args.required<std::string>("path");
  if (!path) return reject(call, path.error());
  auto ext = args.optional<std::string>("ext");
  if (!ext) return reject(call, ext.error());
  auto name = base_name(*path, flavour_of(self));
  if (!name) return call.resolver.reject(Json("path does not have a basename"));
  if (*ext && name->ends_with(**ext)) name->remove_suffix((*ext)->size());
  answer_path(call, std::string(*name));
}

void is_absolute(Service& self, Call call) {
  auto path = Args(call).required<std::string>("path");
  if (!path) return reject(call, path.error());
  call.resolver.resolve(Json(path::is_absolute(*path, flavour_of(self))));
}

constexpr Command kPathCommands[] = {
    {"resolve_directory", &resolve_directory},
    {"resolve", &resolve},
    {"normalize", &normalize},
    {"join", &join},
    {"dirname", &dirname},
    {"extname", &extname},
    {"basename", &basename},
    {"is_absolute", &is_absolute},
};

// The page's view of the path syntax, fixed for the life of the page.
std::string make_page_script(PathFlavour flavour) {
  return fmt::format(
      "Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, 'path', "
      "{{ value: Object.freeze({{ sep: {}, delimiter: {} }}), enumerable: true }});",
      js_string_literal(std::string(1, separator(flavour))), js_string_literal(std::string(1, delimiter(flavour))));
}

}  // namespace

PathService::PathService(PathContext context)
    : context_(std::move(context)), page_script_(make_page_script(context_.flavour)) {}

std::span<const Command> PathService::commands() const { return kPathCommands; }

}  // namespace bw::path
