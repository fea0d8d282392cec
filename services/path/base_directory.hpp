#pragma once
// Turning a base-directory code or a base-directory variable ("$APPDATA/x")
// into a folder. The path commands use these, and so do services that keep files
// in the application's folders or read folders from configuration texts.
// Nothing is created; every call reads the system's folders anew. Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/folders.hpp"
#include "services/path/path_syntax.hpp"

namespace bw::services::path {

using platform::BaseDirectory;

// The variable that names `dir` in configuration texts: "$AUDIO", "$APPDATA", ...
[[nodiscard]] std::string_view variable_name(BaseDirectory dir);

// The base directory of a page's code (1 to 23), or none.
[[nodiscard]] std::optional<BaseDirectory> base_directory_from_code(std::uint64_t code);

// The base directory a variable names; exact, upper case, with the "$".
[[nodiscard]] std::optional<BaseDirectory> base_directory_from_variable(std::string_view name);

// What resolving depends on: the path syntax, the application identifier that
// names the application's own folders, and where the system keeps its folders.
// `folders` must outlive the context.
struct PathContext {
  PathFlavour flavour;
  std::string identifier;
  const platform::FolderSource* folders;
};

// The running system's context for the application `identifier`.
[[nodiscard]] PathContext system_path_context(std::string identifier);

inline constexpr std::string_view kUnknownPath = "unknown path";

// The folder of `dir` (for AppConfig to AppLog with the identifier appended, and
// "logs" after it for AppLog), with `path` appended when given: an absolute
// `path` replaces the folder, except under Resource, where every `path` is kept
// inside the program's folder (see confine_relative). Windows verbatim forms are
// simplified. Fails with "unknown path" when the system has no such folder.
[[nodiscard]] Result<std::string> resolve_base_directory(const PathContext& context, BaseDirectory dir,
                                                         std::optional<std::string_view> path = std::nullopt);

// `text` with a leading base-directory variable replaced by its folder; the
// other components follow one by one, each ".." skipped. A leading component
// that is not a variable is kept as written. Fails with "unknown path" when the
// variable's base directory has no folder.
[[nodiscard]] Result<std::string> resolve_variable_path(const PathContext& context, std::string_view text);

}  // namespace bw::services::path
