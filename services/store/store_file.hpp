#pragma once
// The store's file: its JSON text and its crash-safe replacement on disk.
//
// Threads: plain functions without shared state; callers serialise access to one
// file (the store's cache lock does).
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace bw::services::store {

enum class JsonLayout {
  Compact,   // no white space at all
  Indented,  // two spaces per level, one member or element per line, "\n" breaks
};

// JSON text of `value`: members in the object's order (ascending bytes for nested
// values), strings escaped with \b \f \n \r \t and lower-case \u00xx for the other
// control characters, other characters as UTF-8, floats in their shortest
// round-trip digits. Fails on invalid UTF-8 and on nesting deeper than
// kMaxJsonDepth, which would otherwise exhaust the thread's stack.
[[nodiscard]] Result<std::string> write_json(const Json& value, JsonLayout layout);
inline constexpr int kMaxJsonDepth = 1000;

// The same, appended to `out`; on failure `out` holds a partial text.
[[nodiscard]] Result<void> append_json(std::string& out, const Json& value, JsonLayout layout);
[[nodiscard]] Result<void> append_json_string(std::string& out, std::string_view text);

// The file text of a store whose cache is the object `cache`, or
// "Failed to serialize store. " + the writer's message.
[[nodiscard]] Result<std::string> serialize_store(const Json& cache);

// The object that the file text holds (white space around it allowed, nothing
// else after it; a repeated member name keeps its last value), or
// "Failed to deserialize store. " + the reader's message.
[[nodiscard]] Result<Json> deserialize_store(std::string_view text);

// The whole content of the file, or the system's error text.
[[nodiscard]] Result<std::string> read_file(const std::string& path);

// Replaces the file at `path` with `bytes` so that a crash or a failure at any
// point leaves either the old content or the new one whole: the bytes go to a
// fresh temporary file in the same folder, which is synced and renamed over the
// file, and the rename itself is made durable (Linux: the folder is synced;
// Windows: MoveFileExW with MOVEFILE_WRITE_THROUGH). Missing folders are created
// first. A symbolic link is followed, so the link stays and its target is
// replaced. On Linux a file that exists keeps its permission bits (and, where
// allowed, its owner) and a new one gets 0666 less the umask; on Windows the file
// gets the folder's inherited permissions, as any new file there. On failure the
// temporary file is removed and the error is the system's text
// ("<text> (os error N)").
[[nodiscard]] Result<void> replace_file(const std::string& path, std::string_view bytes);

// A name for the temporary file beside the file named `name`: hidden,
// recognisable, unique per attempt, and short enough for the systems' name
// limits even when `name` is long.
[[nodiscard]] std::string temporary_name(const std::string& name);

}  // namespace bw::services::store
