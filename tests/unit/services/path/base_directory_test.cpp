// The native folder operations that other services use: base directories by
// code and paths that start with a base-directory variable.
#include <string>

#include <gtest/gtest.h>

#include "services/path/base_directory.hpp"
#include "path_fixture.hpp"

namespace bw::services::path::testing {
namespace {

using platform::PathFlavour;

// `expected` holds either the resolved text or the failure, so one comparison covers both
// outcomes.
struct VariableCase {
  std::string_view text;
  Result<std::string> expected;
};

TEST(ResolveVariablePath, ReplacesALeadingVariableAndSkipsEveryParentStep) {
  // `Runtime` is left out on purpose, so that "$RUNTIME/socket" has a known variable but no
  // folder.
  FakeFolders folders({{BaseDirectory::AppData, "/home/ana/.local/share"},
                       {BaseDirectory::Resource, "/opt/brindlewax"},
                       {BaseDirectory::Home, "/home/ana"}},
                      std::string("/"));
  PathContext posix{PathFlavour::Posix, std::string(kIdentifier), &folders};

  // Parent steps are dropped, not applied: "bin/../../tool" under /opt/brindlewax keeps "bin" and
  // gives /opt/brindlewax/bin/tool. A variable counts only as the whole first component and in
  // capitals, so "$appdata/x" and "$HOMEx/y" stay as written. The application identifier is added
  // for `$APPDATA` but not for `$HOME` or `$RESOURCE`.
  const VariableCase cases[] = {
      {"$APPDATA/store.json", "/home/ana/.local/share/com.kestrune.brindlewax/store.json"},
      {"$RESOURCE/bin/../../tool", "/opt/brindlewax/bin/tool"},
      {"$HOME", "/home/ana"},
      {"$HOME/./a//b/", "/home/ana/a/b"},
      {"$RUNTIME/socket", fail("unknown path")},
      {"$appdata/x", "$appdata/x"},
      {"$HOMEx/y", "$HOMEx/y"},
      {"x/$HOME", "x/$HOME"},
      {"/usr/../bin/tool", "/usr/bin/tool"},
      {"../tool", "../tool"},
      {"./tool", "./tool"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_variable_path(posix, c.text), c.expected) << c.text;
}

TEST(ResolveVariablePath, KeepsWindowsNamesAsNames) {
  FakeFolders folders({{BaseDirectory::Resource, R"(C:\Program Files\Brindlewax)"}}, std::string(R"(C:\)"));
  PathContext windows{PathFlavour::Windows, std::string(kIdentifier), &folders};

  // Mixed separators come out as backslashes. As on the other syntax, ".." is skipped without
  // removing the name before it, so `C:\a\..\b` becomes `C:\a\b`.
  const VariableCase cases[] = {
      {R"($RESOURCE\bin/tool.exe)", R"(C:\Program Files\Brindlewax\bin\tool.exe)"},
      // A later component that looks like a drive is a name, not a new start.
      {R"($RESOURCE\D:\x)", R"(C:\Program Files\Brindlewax\D:\x)"},
      {R"(C:\a\..\b)", R"(C:\a\b)"},
      {R"(C:tool)", R"(C:tool)"},
      {R"(\\server\share\..\x)", R"(\\server\share\x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_variable_path(windows, c.text), c.expected) << c.text;
}

TEST(BaseDirectory, NamesEveryCodeByItsVariable) {
  // Listed in code order, with the variable for code n at index n - 1; a new entry in the middle
  // would shift every later one.
  const std::string_view variables[] = {
      "$AUDIO",     "$CACHE",   "$CONFIG",     "$DATA",         "$LOCALDATA", "$DOCUMENT",
      "$DOWNLOAD",  "$PICTURE", "$PUBLIC",     "$VIDEO",        "$RESOURCE",  "$TEMP",
      "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",   "$APPLOG",    "$DESKTOP",
      "$EXE",       "$FONT",    "$HOME",       "$RUNTIME",      "$TEMPLATE",
  };
  for (std::uint64_t code = 1; code <= 23; ++code) {
    auto dir = base_directory_from_code(code);
    ASSERT_TRUE(dir) << code;
    EXPECT_EQ(static_cast<std::uint64_t>(*dir), code);
    EXPECT_EQ(variable_name(*dir), variables[code - 1]);
    EXPECT_EQ(base_directory_from_variable(variables[code - 1]), dir);
  }
  // The nearest values outside 1 to 23 must give no directory.
  EXPECT_FALSE(base_directory_from_code(0));
  EXPECT_FALSE(base_directory_from_code(24));
}

}  // namespace
}  // namespace bw::services::path::testing
