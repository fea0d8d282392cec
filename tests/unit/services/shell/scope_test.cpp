/*
 * Checks how scope entries are read from JSON and how a page's request is then matched against
 * them, without starting a program. An entry is parsed first, which settles its command and
 * compiles its argument patterns. build_arguments then merges the caller's arguments into the
 * entry's list, and resolve_program picks the entry by name and yields the program path with those
 * arguments. Refusals are compared by their exact text, since that text is part of the behaviour
 * being held fixed.
 */
#include "services/shell/scope.hpp"

#include <gtest/gtest.h>

namespace bw::services::shell {
namespace {

// Parses an entry that is expected to be valid, without a resolver for variables. On failure it
// records the error and returns an empty entry, so the test goes on instead of reading a missing
// value.
ProgramEntry entry(const Json& json) {
  auto e = parse_program_entry(json, nullptr);
  EXPECT_TRUE(e) << (e ? "" : e.error().message);
  return e ? std::move(*e) : ProgramEntry{};
}

using Strings = std::vector<std::string>;

TEST(ProgramScope, EntriesNeedACommandAndValidPatterns) {
  EXPECT_EQ(parse_program_entry(Json{{"name", "x"}}, nullptr),
            fail("The shell scope `command` value is required."));
  // A validator is anchored by putting ^ and $ around it, so the lone "(" is reported as ^($. The
  // rest of the message comes from the regex library and is left unchecked.
  auto bad = parse_program_entry(Json{{"name", "x"}, {"cmd", "x"}, {"args", Json::array({Json{{"validator", "("}}})}},
                                 nullptr);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("invalid regex ^($: ")) << bad.error().message;
  // With `raw` the pattern is kept as written, without the anchors.
  auto raw = parse_program_entry(
      Json{{"name", "x"}, {"cmd", "x"}, {"args", Json::array({Json{{"validator", "a"}, {"raw", true}}})}}, nullptr);
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<Regex>(raw->args[0]).source(), "a");
  // A sidecar entry needs no `cmd`, unlike the first case above.
  auto sidecar = parse_program_entry(Json{{"name", "x"}, {"sidecar", true}}, nullptr);
  ASSERT_TRUE(sidecar);
  EXPECT_TRUE(sidecar->sidecar);
}

TEST(ProgramScope, ACommandStartingWithAVariableIsResolvedOrKept) {
  CommandResolver resolver = [](std::string_view cmd) -> Result<std::string> {
    // Five characters, "$HOME", are cut off, so "$HOME/bin/a" becomes "/home/u/bin/a".
    if (cmd.starts_with("$HOME")) return "/home/u" + std::string(cmd.substr(5));
    return fail("unknown path");
  };
  EXPECT_EQ(parse_program_entry(Json{{"name", "a"}, {"cmd", "$HOME/bin/a"}}, resolver)->command, "/home/u/bin/a");
  // A resolver that fails does not make the entry invalid. The command keeps its variable as plain
  // text.
  EXPECT_EQ(parse_program_entry(Json{{"name", "a"}, {"cmd", "$NOPE/a"}}, resolver)->command, "$NOPE/a");
}

TEST(ProgramScope, BuildsTheArgumentListOrRefusesWithTheScopesText) {
  const ProgramEntry any = entry({{"name", "any"}, {"cmd", "a"}, {"args", true}});
  const ProgramEntry none = entry({{"name", "none"}, {"cmd", "a"}, {"args", false}});
  const ProgramEntry fixed = entry({{"name", "fixed"}, {"cmd", "a"}, {"args", {"-a", "-b"}}});
  // A mixed list: position 0 is a fixed argument, position 1 must be supplied by the caller and
  // match ^\w+$.
  const ProgramEntry checked =
      entry({{"name", "checked"}, {"cmd", "a"}, {"args", Json::array({"-n", Json{{"validator", "\\w+"}}})}});
  // The entry is held by pointer, so the entries above must outlive the table. The arguments take
  // the three forms a caller can send: nothing, one string, or a list.
  struct Case {
    const ProgramEntry* entry;
    CallArgs args;
    Result<Strings> expected;
  };
  // The caller's list is matched by position. For `checked`, {"ignored", "word", "dropped"} gives
  // {"-n", "word"}: the fixed "-n" replaces position 0, "word" passes the pattern and the surplus
  // is left out. In the case "word\n" the pattern must cover the final newline too, so it is
  // refused.
  const Case cases[] = {
      {&any, std::monostate{}, Strings{}},
      {&any, std::string("-x"), Strings{"-x"}},
      {&any, Strings{"a", "b"}, Strings{"a", "b"}},
      {&none, Strings{"-x"}, Strings{}},
      {&none, std::string("-x"), fail("Scoped command none received arguments in an unexpected format")},
      {&none, std::monostate{}, Strings{}},
      {&fixed, std::monostate{}, Strings{"-a", "-b"}},
      {&fixed, std::string(""), Strings{"-a", "-b"}},
      {&fixed, Strings{}, Strings{"-a", "-b"}},
      {&fixed, Strings{"x", "y", "z"}, Strings{"-a", "-b"}},
      {&fixed, std::string("x"), fail("Scoped command fixed received arguments in an unexpected format")},
      {&checked, Strings{"ignored", "word"}, Strings{"-n", "word"}},
      {&checked, Strings{"ignored", "word", "dropped"}, Strings{"-n", "word"}},
      {&checked, Strings{"ignored"},
       fail("Scoped command argument at position 1 must match regex validation ^\\w+$ but it was not found")},
      {&checked, Strings{"ignored", "two words"},
       fail("Scoped command argument at position 1 was found, but failed regex validation ^\\w+$")},
      {&checked, Strings{"ignored", "word\n"},
       fail("Scoped command argument at position 1 was found, but failed regex validation ^\\w+$")},
      {&checked, std::monostate{}, fail("Scoped command checked received arguments in an unexpected format")},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(build_arguments(*cases[i].entry, cases[i].args), cases[i].expected) << "case " << i;
  }
}

TEST(ProgramScope, ResolvesTheFirstEntryOfThatNameAndHidesScopeDetailsFromPages) {
  // Two entries share the name "tool" so that the order of the list decides which one is used.
  const ProgramEntry first = entry({{"name", "tool"}, {"cmd", "/bin/first"}, {"args", true}});
  const ProgramEntry second = entry({{"name", "tool"}, {"cmd", "/bin/second"}, {"args", true}});
  const ProgramEntry companion = entry({{"name", "helper"}, {"sidecar", true}, {"args", true}});
  const std::vector<const ProgramEntry*> entries{&first, &second, &companion};
  const Result<std::string> dir = std::string("/opt/app");

  auto r = resolve_program(entries, "tool", std::string("-v"), false, std::nullopt, dir);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->program, "/bin/first");
  EXPECT_EQ(r->args, Strings{"-v"});
  EXPECT_EQ(resolve_program(entries, "other", {}, false, std::nullopt, dir),
            fail("program not allowed on the configured shell scope: other"));
  // A sidecar asked for as an ordinary program gets the same text as an unknown name, so the page
  // does not learn that such an entry exists.
  EXPECT_EQ(resolve_program(entries, "helper", {}, false, std::nullopt, dir),
            fail("program not allowed on the configured shell scope: helper"));
  EXPECT_EQ(resolve_program(entries, "helper", {}, true, std::nullopt, dir),
            fail("sidecar not configured under the bundle's external binaries (`externalBin`): helper"));

  const std::optional<Strings> bins = Strings{"binaries/helper", "helper"};
  // "tool" is listed among the external binaries here so that this check passes and the mismatch
  // of the sidecar flag is reached.
  EXPECT_EQ(resolve_program(entries, "tool", {}, true, Strings{"tool"}, dir),
            fail("The scoped command was called with the improper sidecar flag set"));
  // The reverse case: the binary is listed, but no scope entry bears its name.
  EXPECT_EQ(resolve_program(entries, "missing", {}, true, Strings{"missing"}, dir),
            fail("Scoped command missing not found"));
  auto sidecar = resolve_program(entries, "helper.exe", {}, true, bins, Result<std::string>(std::string("/opt/app/deps")));
  ASSERT_FALSE(sidecar);  // the entry is named "helper", not "helper.exe"
  // A trailing "deps" folder is left out of the path, so "/opt/app/deps" leads to
  // "/opt/app/helper".
  auto found = resolve_program(entries, "helper", Strings{"a"}, true, bins, Result<std::string>(std::string("/opt/app/deps")));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->program, "/opt/app/helper");
  // The folder arrives as a result that may itself be an error. Its text is appended to the
  // refusal.
  EXPECT_EQ(resolve_program(entries, "helper", {}, true, bins, Result<std::string>(fail("current executable path has no parent"))),
            fail("The scoped sidecar command was validated, but failed to create the path to the command: current "
                 "executable path has no parent"));
}

}  // namespace
}  // namespace bw::services::shell
