// The path commands as pages call them, in both path syntaxes, with folders from a
// fake source so every answer is known in advance.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "path_fixture.hpp"

namespace bw::services::path::testing {
namespace {

using platform::PathFlavour;
using O = Outcome;

// The `{}` is a placeholder that `out_of_range` fills in, not something a formatting library
// reads.
const std::string kOutOfRange =
    "invalid value: {}, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, "
    "19, 20, 21, 22, 23";

// Builds the full refusal for a directory number that fits the integer type but names no
// directory. For 24 the text after the prefix starts "invalid value: 24, expected one of: 1, 2".
std::string out_of_range(int code) {
  std::string reason = kOutOfRange;
  // The 2 is the length of `{}`. If the placeholder were missing, `find` would return `npos` and
  // `replace` would throw.
  reason.replace(reason.find("{}"), 2, std::to_string(code));
  return "invalid args `directory` for command `resolve_directory`: " + reason;
}

// Wraps the elements in the body that `join` and `resolve` expect. An empty list becomes an empty
// JSON array, which is a valid argument and differs from a missing key.
Json paths(std::vector<std::string> list) { return Json{{"paths", list}}; }

FakeFolders windows_folders() {
  // `Data` and `AppData` share one folder, so the cases can show that the application identifier
  // is added for the second alone. `Temp` has a verbatim prefix and a trailing separator, and both
  // must be gone from the answer `C:\Temp\a`. Folders not listed, such as the ones for codes 19,
  // 20 and 22, lead to "unknown path". The last argument is the current folder that `resolve`
  // starts from.
  return FakeFolders({{BaseDirectory::Data, R"(C:\Users\ana\AppData\Roaming)"},
                      {BaseDirectory::AppData, R"(C:\Users\ana\AppData\Roaming)"},
                      {BaseDirectory::AppLog, R"(C:\Users\ana\AppData\Local)"},
                      {BaseDirectory::Resource, R"(C:\Program Files\Brindlewax)"},
                      {BaseDirectory::Temp, R"(\\?\C:\Temp\)"}},
                     std::string(R"(C:\work\site)"));
}

FakeFolders posix_folders() {
  // `AppData` and `AppLog` have the same base here, so the "logs" component in the expected answer
  // for code 17 must come from the service and not from the folder source.
  return FakeFolders({{BaseDirectory::AppData, "/home/ana/.local/share"},
                      {BaseDirectory::AppLog, "/home/ana/.local/share"},
                      {BaseDirectory::AppCache, "/home/ana/.cache"},
                      {BaseDirectory::Resource, "/opt/brindlewax"},
                      {BaseDirectory::Home, "/home/ana"}},
                     std::string("/home/ana/site"));
}

// Paths under the resource directory (code 11) are rewritten to stay below it: a parent step
// becomes `_up_` and a root becomes `_root_`, so `..\a` gives `_up_\a` and `C:\Windows\.\x` gives
// `_root_\Windows\x`. For the application data directory (code 14) an absolute path replaces the
// base instead, and `\x` keeps just the drive of the base, giving `C:\x`.
TEST(PathCommands, FollowTheWindowsPathRules) {
  // The service's context holds a pointer to this object, so it has to be declared first and
  // outlive the service.
  FakeFolders folders = windows_folders();
  PathService service({PathFlavour::Windows, std::string(kIdentifier), &folders});

  // Verbatim forms lose their "\\?\" only when the plain form names the same file.
  const std::string v = R"(\\?\C:\)";
  // The prefix with drive and root is 7 units, then 200 + 1 + 52 make 260. At that length the
  // table expects the prefix to go, which `substr(4)` expresses by cutting the four characters of
  // `\\?\`. One more "b" makes 261 and the prefix stays.
  const std::string path260 = v + std::string(200, 'a') + "\\" + std::string(52, 'b');  // 260 units
  std::string wide_name;  // 128 characters outside the BMP: 256 UTF-16 units in 512 bytes
  // Each of these characters takes two UTF-16 units, so the whole verbatim path has 7 + 256 = 263
  // units and keeps its prefix. Counting characters would give 135 and wrongly drop it.
  for (int i = 0; i < 128; ++i) wide_name += "\U0001F600";
  std::string accented;  // 200 characters, 400 bytes, 200 UTF-16 units
  // With the prefix in front this is 207 UTF-16 units but 407 bytes. The table expects the plain
  // form, so a length check that counted bytes would fail here.
  for (int i = 0; i < 200; ++i) accented += "\u00E9";

  // `normalize` keeps a trailing separator, while `join` and `resolve` drop it. `join` treats
  // later elements as names, so a drive or a leading separator there does not start the path
  // again: "a" and `C:\b` give `a\C:\b`. `resolve` begins at the current folder when needed and
  // stops at the root: from `C:\work\site` two parent steps reach `C:\`, the third has no effect,
  // and "z" gives `C:\z`. A verbatim prefix stays for device names such as `con.txt`, but `COM0`
  // and `console` are ordinary names and lose it.
  const Case cases[] = {
      {"resolve_directory", {{"directory", 14}, {"path", "settings.json"}},
       O::ok(R"(C:\Users\ana\AppData\Roaming\com.kestrune.brindlewax\settings.json)")},
      {"resolve_directory", {{"directory", 14}, {"path", R"(D:\x)"}}, O::ok(R"(D:\x)")},
      {"resolve_directory", {{"directory", 14}, {"path", R"(\x)"}}, O::ok(R"(C:\x)")},
      {"resolve_directory", {{"directory", 14}, {"path", nullptr}},
       O::ok(R"(C:\Users\ana\AppData\Roaming\com.kestrune.brindlewax)")},
      {"resolve_directory", {{"directory", 4}, {"path", "a"}}, O::ok(R"(C:\Users\ana\AppData\Roaming\a)")},
      {"resolve_directory", {{"directory", 11}, {"path", R"(..\a)"}}, O::ok(R"(C:\Program Files\Brindlewax\_up_\a)")},
      {"resolve_directory", {{"directory", 11}, {"path", R"(C:\Windows\.\x)"}},
       O::ok(R"(C:\Program Files\Brindlewax\_root_\Windows\x)")},
      {"resolve_directory", {{"directory", 11}, {"path", R"(\\server\share\x)"}},
       O::ok(R"(C:\Program Files\Brindlewax\_root_\x)")},
      {"resolve_directory", {{"directory", 17}}, O::ok(R"(C:\Users\ana\AppData\Local\com.kestrune.brindlewax\logs)")},
      {"resolve_directory", {{"directory", 12}, {"path", "a"}}, O::ok(R"(C:\Temp\a)")},
      {"resolve_directory", {{"directory", 19}}, O::err("unknown path")},
      {"resolve_directory", {{"directory", 20}}, O::err("unknown path")},
      {"resolve_directory", {{"directory", 22}, {"path", "a"}}, O::err("unknown path")},
      {"resolve_directory", {{"directory", 0}}, O::err(out_of_range(0))},
      {"resolve_directory", {{"directory", 24}}, O::err(out_of_range(24))},

      {"normalize", {{"path", "a/b/../c/"}}, O::ok(R"(a\c\)")},
      {"normalize", {{"path", ".."}}, O::ok("..")},
      {"normalize", {{"path", "."}}, O::ok(".")},
      {"normalize", {{"path", "/a"}}, O::ok(R"(\a)")},
      {"normalize", {{"path", ""}}, O::ok("")},
      {"normalize", {{"path", "a/.."}}, O::ok("")},
      {"normalize", {{"path", "./a//b/."}}, O::ok(R"(a\b)")},
      // A relative path keeps the ".." it cannot cancel; a rooted one drops them.
      {"normalize", {{"path", "../a"}}, O::ok(R"(..\a)")},
      {"normalize", {{"path", "a/../../b/"}}, O::ok(R"(..\b\)")},
      {"normalize", {{"path", R"(\..\a)"}}, O::ok(R"(\a)")},
      {"normalize", {{"path", R"(\\server\share\..\x)"}}, O::ok(R"(\\server\share\x)")},
      // "C:x" is relative to drive C's current folder and must stay so.
      {"normalize", {{"path", R"(C:x\..\..\y)"}}, O::ok(R"(C:..\y)")},
      // A name that looks like a drive once ".." cancels what came before it
      // stays a name in the current folder (normalizing again changes nothing).
      {"normalize", {{"path", R"(x\..\C:y)"}}, O::ok(R"(.\C:y)")},
      {"normalize", {{"path", R"(.\C:y)"}}, O::ok(R"(.\C:y)")},
      // A folder marker on a path that normalizes to nothing does not make a root.
      {"normalize", {{"path", "a/../"}}, O::ok("")},
      {"normalize", {{"path", R"(C:\)"}}, O::ok(R"(C:\)")},
      {"normalize", {{"path", "/"}}, O::ok(R"(\)")},
      {"normalize", {{"path", "//server/share/x/"}}, O::ok(R"(//server/share\x\)")},
      {"normalize", {{"path", R"(\\?\C:\a)"}}, O::ok(R"(C:\a)")},
      {"normalize", {{"path", R"(\\?\C:\a\.\b\..\c)"}}, O::ok(R"(C:\a\c)")},
      {"normalize", {{"path", R"(\\?\C:\CON)"}}, O::ok(R"(\\?\C:\CON)")},
      {"normalize", {{"path", R"(\\?\C:\x\con.txt)"}}, O::ok(R"(\\?\C:\x\con.txt)")},
      {"normalize", {{"path", R"(\\?\C:\Lpt9.tar.gz)"}}, O::ok(R"(\\?\C:\Lpt9.tar.gz)")},
      {"normalize", {{"path", R"(\\?\C:\nul .txt)"}}, O::ok(R"(\\?\C:\nul .txt)")},
      {"normalize", {{"path", v + "COM\u00B9"}}, O::ok(v + "COM\u00B9")},
      {"normalize", {{"path", R"(\\?\C:\COM0\console)"}}, O::ok(R"(C:\COM0\console)")},
      {"normalize", {{"path", R"(\\?\C:\a.)"}}, O::ok(R"(\\?\C:\a.)")},
      {"normalize", {{"path", R"(\\?\C:\a )"}}, O::ok(R"(\\?\C:\a )")},
      {"normalize", {{"path", R"(\\?\C:\a/b)"}}, O::ok(R"(\\?\C:\a/b)")},
      {"normalize", {{"path", R"(\\?\C:\a?b)"}}, O::ok(R"(\\?\C:\a?b)")},
      {"normalize", {{"path", v + "a\x01" "b"}}, O::ok(v + "a\x01" "b")},
      {"normalize", {{"path", v + "a\u0085b"}}, O::ok(v + "a\u0085b")},
      {"normalize", {{"path", R"(\\?\C:\x\..\..\y)"}}, O::ok(R"(C:\y)")},
      {"normalize", {{"path", R"(\\?\C:)"}}, O::ok(R"(\\?\C:)")},
      {"normalize", {{"path", R"(\\?\D:\a\)"}}, O::ok(R"(D:\a\)")},
      {"normalize", {{"path", R"(\\?\UNC\server\share\a)"}}, O::ok(R"(\\?\UNC\server\share\a)")},
      {"normalize", {{"path", path260}}, O::ok(path260.substr(4))},
      {"normalize", {{"path", path260 + "b"}}, O::ok(path260 + "b")},
      {"normalize", {{"path", v + accented}}, O::ok("C:\\" + accented)},
      {"normalize", {{"path", v + wide_name}}, O::ok(v + wide_name)},

      {"join", paths({}), O::ok(".")},
      {"join", paths({"a", "..", ".."}), O::ok("..")},
      {"join", paths({"a", "b"}), O::ok(R"(a\b)")},
      {"join", paths({"a", R"(C:\b)"}), O::ok(R"(a\C:\b)")},
      {"join", paths({"a/", "/b", "c/"}), O::ok(R"(a\b\c)")},
      {"join", paths({"", "a"}), O::ok("a")},
      {"join", paths({R"(\\?\C:\)", "a"}), O::ok(R"(C:\a)")},

      {"resolve", paths({R"(C:\x)", "y"}), O::ok(R"(C:\x\y)")},
      {"resolve", paths({R"(C:\x)", "..", ".."}), O::ok(R"(C:\)")},
      {"resolve", paths({}), O::ok(R"(C:\work\site)")},
      {"resolve", paths({"a/./b/../c/"}), O::ok(R"(C:\work\site\a\c)")},
      {"resolve", paths({R"(\x)", "y"}), O::ok(R"(C:\x\y)")},
      {"resolve", paths({"..", "..", "..", "z"}), O::ok(R"(C:\z)")},
      {"resolve", paths({R"(\\server\share\x)", "..", ".."}), O::ok(R"(\\server\share\)")},
      {"resolve", paths({R"(\\?\C:\a\..\b)"}), O::ok(R"(C:\b)")},
      // A drive-relative element lands in the current folder on its own drive,
      // at the root of another drive: the answer is always absolute.
      {"resolve", paths({"c:y"}), O::ok(R"(C:\work\site\y)")},
      {"resolve", paths({"D:y"}), O::ok(R"(D:\y)")},

      {"dirname", {{"path", R"(C:\)"}}, O::err("path does not have a parent")},
      {"dirname", {{"path", "a"}}, O::ok("")},
      {"dirname", {{"path", R"(a\b\)"}}, O::ok("a")},
      {"dirname", {{"path", "a/./b"}}, O::ok("a")},
      {"dirname", {{"path", "./a"}}, O::ok(".")},
      {"dirname", {{"path", R"(C:x)"}}, O::ok("C:")},
      {"dirname", {{"path", R"(C:\x)"}}, O::ok(R"(C:\)")},
      {"dirname", {{"path", R"(\\server\share\x)"}}, O::ok(R"(\\server\share\)")},
      {"dirname", {{"path", R"(\\?\C:\a\b)"}}, O::ok(R"(C:\a)")},
      {"dirname", {{"path", ""}}, O::err("path does not have a parent")},
      {"dirname", {{"path", "C:"}}, O::err("path does not have a parent")},
      {"dirname", {{"path", R"(\\server\share)"}}, O::err("path does not have a parent")},
      {"dirname", {{"path", "/"}}, O::err("path does not have a parent")},

      {"extname", {{"path", "a.tar.gz"}}, O::ok("gz")},
      {"extname", {{"path", ".profile"}}, O::err("path does not have an extension")},
      {"extname", {{"path", "a."}}, O::ok("")},
      {"extname", {{"path", R"(d.d\file)"}}, O::err("path does not have an extension")},
      {"extname", {{"path", R"(x\..)"}}, O::err("path does not have an extension")},

      {"basename", {{"path", "a.txt"}, {"ext", ".txt"}}, O::ok("a")},
      {"basename", {{"path", "a.txt"}, {"ext", "txt"}}, O::ok("a.")},
      {"basename", {{"path", "a.txt"}, {"ext", "md"}}, O::ok("a.txt")},
      {"basename", {{"path", R"(C:\x\a.txt\)"}, {"ext", nullptr}}, O::ok("a.txt")},
      {"basename", {{"path", R"(\\?\C:\a/b)"}}, O::ok("a/b")},
      {"basename", {{"path", R"(a\..)"}}, O::err("path does not have a basename")},
      {"basename", {{"path", R"(C:\)"}}, O::err("path does not have a basename")},

      {"is_absolute", {{"path", R"(C:\x)"}}, O::ok(true)},
      {"is_absolute", {{"path", R"(\\server\share\x)"}}, O::ok(true)},
      {"is_absolute", {{"path", "//server/share"}}, O::ok(true)},
      {"is_absolute", {{"path", R"(\\.\COM1)"}}, O::ok(true)},
      {"is_absolute", {{"path", R"(\\?\anything)"}}, O::ok(true)},
      {"is_absolute", {{"path", R"(\x)"}}, O::ok(false)},
      {"is_absolute", {{"path", "C:x"}}, O::ok(false)},
      {"is_absolute", {{"path", "x"}}, O::ok(false)},
      {"is_absolute", {{"path", R"(\\server)"}}, O::ok(false)},
  };
  run_table(service, cases);
}

// Runs the same commands as the Windows test against the other syntax, so a rule changed in shared
// code should be checked against both tables.
TEST(PathCommands, FollowThePosixPathRules) {
  FakeFolders folders = posix_folders();
  PathService service({PathFlavour::Posix, std::string(kIdentifier), &folders});

  // A backslash and a drive letter are ordinary characters here: in `a\b/../c` the first component
  // is the single name `a\b`, which ".." cancels, leaving "c". Paths under the cache directory
  // (code 16) keep their parent steps as written, while the resource directory (code 11) rewrites
  // them to `_up_`. A leading dot does not start an extension, so ".profile" has none, whereas
  // "a." has an empty one.
  const Case cases[] = {
      {"resolve_directory", {{"directory", 14}, {"path", "settings.json"}},
       O::ok("/home/ana/.local/share/com.kestrune.brindlewax/settings.json")},
      {"resolve_directory", {{"directory", 14}, {"path", "/x"}}, O::ok("/x")},
      {"resolve_directory", {{"directory", 16}, {"path", "a/../b"}},
       O::ok("/home/ana/.cache/com.kestrune.brindlewax/a/../b")},
      {"resolve_directory", {{"directory", 11}, {"path", "../a"}}, O::ok("/opt/brindlewax/_up_/a")},
      {"resolve_directory", {{"directory", 11}, {"path", "/etc/./passwd"}}, O::ok("/opt/brindlewax/_root_/etc/passwd")},
      {"resolve_directory", {{"directory", 11}, {"path", R"(C:\..\x)"}}, O::ok(R"(/opt/brindlewax/C:\..\x)")},
      {"resolve_directory", {{"directory", 17}}, O::ok("/home/ana/.local/share/com.kestrune.brindlewax/logs")},
      {"resolve_directory", {{"directory", 22}}, O::err("unknown path")},
      {"resolve_directory", {{"directory", 24}}, O::err(out_of_range(24))},

      {"normalize", {{"path", "a/b/../c/"}}, O::ok("a/c/")},
      {"normalize", {{"path", ".."}}, O::ok("..")},
      {"normalize", {{"path", "."}}, O::ok(".")},
      {"normalize", {{"path", ""}}, O::ok("")},
      {"normalize", {{"path", "a/.."}}, O::ok("")},
      {"normalize", {{"path", "../a"}}, O::ok("../a")},
      {"normalize", {{"path", "/../a"}}, O::ok("/a")},
      {"normalize", {{"path", "//a//b/"}}, O::ok("/a/b/")},
      {"normalize", {{"path", "/"}}, O::ok("/")},
      {"normalize", {{"path", R"(a\b/../c)"}}, O::ok("c")},
      {"normalize", {{"path", R"(\\?\C:\a)"}}, O::ok(R"(\\?\C:\a)")},

      {"join", paths({}), O::ok(".")},
      {"join", paths({"a", "..", ".."}), O::ok("..")},
      {"join", paths({"a", "b"}), O::ok("a/b")},
      {"join", paths({"a", "/b"}), O::ok("a/b")},
      {"join", paths({"", "a"}), O::ok("a")},
      {"join", paths({"/", "a"}), O::ok("/a")},

      {"resolve", paths({"/x", "y"}), O::ok("/x/y")},
      {"resolve", paths({"/x", "..", ".."}), O::ok("/")},
      {"resolve", paths({}), O::ok("/home/ana/site")},
      {"resolve", paths({"a/../b/"}), O::ok("/home/ana/site/b")},
      {"resolve", paths({"C:x"}), O::ok("/home/ana/site/C:x")},

      {"dirname", {{"path", "/"}}, O::err("path does not have a parent")},
      {"dirname", {{"path", "a"}}, O::ok("")},
      {"dirname", {{"path", "a/b/"}}, O::ok("a")},
      {"dirname", {{"path", "/a"}}, O::ok("/")},
      {"dirname", {{"path", R"(a\b)"}}, O::ok("")},

      {"extname", {{"path", "a.tar.gz"}}, O::ok("gz")},
      {"extname", {{"path", ".profile"}}, O::err("path does not have an extension")},
      {"extname", {{"path", "a."}}, O::ok("")},

      {"basename", {{"path", "a.txt"}, {"ext", ".txt"}}, O::ok("a")},
      {"basename", {{"path", R"(x/a\b)"}}, O::ok(R"(a\b)")},
      {"basename", {{"path", "/"}}, O::err("path does not have a basename")},

      {"is_absolute", {{"path", "/x"}}, O::ok(true)},
      {"is_absolute", {{"path", "x"}}, O::ok(false)},
      {"is_absolute", {{"path", R"(C:\x)"}}, O::ok(false)},
      {"is_absolute", {{"path", R"(\x)"}}, O::ok(false)},
  };
  run_table(service, cases);
}

// These refusals come from decoding the arguments, before any path work, and each names the
// argument and the command.
TEST(PathCommands, RefuseBadArgumentsWithTheSharedTexts) {
  FakeFolders folders = posix_folders();
  PathService service({PathFlavour::Posix, std::string(kIdentifier), &folders});

  // Numbers are not converted from other types: the string "14" and the value 14.5 are refused
  // even though 14 is a valid code. A null `path` is refused by `dirname`, although
  // `resolve_directory` accepts it as absent. In a list, the element with the wrong type is the
  // one reported.
  const Case cases[] = {
      {"resolve_directory", Json::object(),
       O::err("invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
              "directory")},
      // Out of the u16 range: refused, never wrapped round to a valid code (65550 would wrap to 14).
      {"resolve_directory", {{"directory", 65550}},
       O::err("invalid args `directory` for command `resolve_directory`: invalid value: integer `65550`, expected u16")},
      {"resolve_directory", {{"directory", -1}},
       O::err("invalid args `directory` for command `resolve_directory`: invalid value: integer `-1`, expected u16")},
      {"resolve_directory", {{"directory", "14"}},
       O::err("invalid args `directory` for command `resolve_directory`: invalid type: string \"14\", expected u16")},
      {"resolve_directory", {{"directory", 14.5}},
       O::err("invalid args `directory` for command `resolve_directory`: invalid type: floating point `14.5`, expected "
              "u16")},
      {"resolve_directory", {{"directory", 14}, {"path", 1}},
       O::err("invalid args `path` for command `resolve_directory`: invalid type: integer `1`, expected a string")},
      {"normalize", Json::object(),
       O::err("invalid args `path` for command `normalize`: command normalize missing required key path")},
      {"dirname", {{"path", nullptr}},
       O::err("invalid args `path` for command `dirname`: invalid type: null, expected a string")},
      {"join", {{"paths", "a"}},
       O::err("invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence")},
      {"resolve", {{"paths", Json::array({"a", 1})}},
       O::err("invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a string")},
      {"basename", {{"path", "a"}, {"ext", false}},
       O::err("invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a string")},
  };
  run_table(service, cases);

  // A bytes payload has no keys to look up, so it is refused even though these two bytes would
  // spell the absolute path "/x".
  EXPECT_EQ(run(service, "is_absolute", Bytes{'/', 'x'}),
            O::err("invalid args `path` for command `is_absolute`: command is_absolute expected a value for key path but "
                   "the IPC call used a bytes payload"));
}

TEST(PathCommands, ReportAnUnreadableCurrentFolderWithTheSystemText) {
  // The second argument stands for the result of reading the current folder, here a failure
  // instead of a path. No base directory is needed, so the map is empty.
  FakeFolders folders({}, fail("No such file or directory (os error 2)"));
  PathService service({PathFlavour::Posix, std::string(kIdentifier), &folders});

  // "a" is relative, so the current folder has to be read. The system's text is passed on behind a
  // fixed prefix that says what failed.
  EXPECT_EQ(run(service, "resolve", paths({"a"})),
            O::err("failed to read current dir: No such file or directory (os error 2)"));
}

TEST(PathCommands, RefuseToAnswerAFolderThatIsNotValidUtf8) {
  // Neither byte can occur in valid UTF-8, so each folder is a legal POSIX path that has no
  // faithful JSON string. The first is reached as a base directory, the second as the current
  // folder.
  FakeFolders folders({{BaseDirectory::Home, "/home/j\xf6rg"}}, std::string("/srv/\xff"));
  PathService service({PathFlavour::Posix, std::string(kIdentifier), &folders});

  // Code 21 is the home directory. The command must answer an error here instead of replacing the
  // bad byte with something that names another folder.
  EXPECT_EQ(run(service, "resolve_directory", Json{{"directory", 21}}), O::err("path contains invalid UTF-8 characters"));
  // The argument itself is plain ASCII; the refusal comes from the current folder put in front of
  // it.
  EXPECT_EQ(run(service, "resolve", paths({"a"})), O::err("path contains invalid UTF-8 characters"));
}

// The literal after `key: ` in the page script, decoded as the page will read it.
std::string page_constant(std::string_view script, const std::string& key) {
  // The match holds iterators into the searched string, which is why the script is copied into the
  // named `text` that lives until the end of the function.
  std::smatch m;
  std::string text(script);
  // The group takes a quoted literal with its quotes, stepping over escaped characters so that an
  // escaped quote does not end it. `key` goes into the pattern unescaped, so it must be free of
  // regex symbols. A missing key gives a visible text that fails the comparison.
  if (!std::regex_search(text, m, std::regex(key + R"(: ("(?:[^"\\]|\\.)*"))"))) return "<missing>";
  // Decoding as JSON undoes the escapes: a separator written in the script as two backslashes
  // between quotes comes back as one.
  return Json::parse(m[1].str()).get<std::string>();
}

TEST(PathService, GivesPagesTheSeparatorAndDelimiterOfItsSyntax) {
  // No folder is looked up in this test; the source is there because the context needs one, and
  // both services can share it.
  FakeFolders folders({}, std::string("/"));
  PathService windows({PathFlavour::Windows, std::string(kIdentifier), &folders});
  PathService posix({PathFlavour::Posix, std::string(kIdentifier), &folders});

  EXPECT_EQ(windows.name(), "path");
  // The C++ literal is a single backslash, the value a page sees once the script's own escaping is
  // undone.
  EXPECT_EQ(page_constant(windows.page_script(), "sep"), "\\");
  EXPECT_EQ(page_constant(windows.page_script(), "delimiter"), ";");
  EXPECT_EQ(page_constant(posix.page_script(), "sep"), "/");
  EXPECT_EQ(page_constant(posix.page_script(), "delimiter"), ":");
}

}  // namespace
}  // namespace bw::services::path::testing
