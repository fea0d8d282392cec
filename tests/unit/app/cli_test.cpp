/*
 * Checks how command-line arguments turn into one action with its text, and how a bus name is
 * formed from an identifier and a data folder. The command-line tests share a small wrapper that
 * fixes the program name and version, so the expected texts can be literals. The bus name test
 * stands apart and compares the names given for two folders.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/cli.hpp"
#include "app/instance.hpp"

namespace bw::app {
namespace {

CommandLine read(std::vector<std::string_view> args) {
  return read_command_line(args, "brindlewax", "2.4.0");
}

TEST(CommandLine, RunsWithNoArgumentsOrTheWebDriversSwitch) {
  EXPECT_EQ(read({}).action, CommandLine::Action::Run);
  EXPECT_EQ(read({"--automation"}).action, CommandLine::Action::Run);
}

TEST(CommandLine, PrintsTheVersionAsNameAndNumber) {
  for (std::string_view flag : {"--version", "-V"}) {
    auto c = read({flag});
    EXPECT_EQ(c.action, CommandLine::Action::PrintVersion);
    EXPECT_EQ(c.text, "brindlewax 2.4.0\n");
  }
}

TEST(CommandLine, HelpListsTheOptionsAndTheEnvironmentSwitch) {
  for (std::string_view flag : {"--help", "-h"}) {
    auto c = read({"--automation", flag});
    EXPECT_EQ(c.action, CommandLine::Action::PrintHelp);
    for (std::string_view part : {"--help", "--version", "BRIDGE_WEBVIEW_AUTOMATION", "101"}) {
      EXPECT_NE(c.text.find(part), std::string::npos) << part;
    }
  }
}

TEST(CommandLine, RefusesTheFirstUnknownArgumentOnOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view named;
  };
  // The expected parts include the quotes around the argument. In the last case --automation is
  // known and passed over, so the message must name '-x', the first unknown one.
  for (const Case& c : std::vector<Case>{{{"--verison"}, "'--verison'"},
                                         {{"https://x.test"}, "'https://x.test'"},
                                         {{"--automation", "-x", "-y"}, "'-x'"}}) {
    auto r = read(c.args);
    EXPECT_EQ(r.action, CommandLine::Action::Refuse);
    // Unlike the version text, a refusal carries no line end of its own.
    EXPECT_EQ(r.text.find('\n'), std::string::npos);
    EXPECT_NE(r.text.find(c.named), std::string::npos) << r.text;
  }
}

TEST(InstanceName, IsAValidBusNameThatOnlyTheSameProfileShares) {
  std::string a = instance_bus_name("com.kestrune.brindlewax", "/home/a/.local/share/com.kestrune.brindlewax");
  std::string b = instance_bus_name("com.kestrune.brindlewax", "/home/b/.local/share/com.kestrune.brindlewax");
  EXPECT_EQ(a, instance_bus_name("com.kestrune.brindlewax", "/home/a/.local/share/com.kestrune.brindlewax"));
  EXPECT_NE(a, b);
  // A well-known name: the identifier, then an element that starts with a letter
  // and holds only letters and digits.
  ASSERT_TRUE(a.starts_with("com.kestrune.brindlewax.p"));
  std::string last = a.substr(std::string("com.kestrune.brindlewax.").size());
  // The letter p and 16 more characters.
  EXPECT_EQ(last.size(), 17u);
  // The cast matters because std::isalnum is undefined for a negative char.
  for (char c : last) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << a;
}

}  // namespace
}  // namespace bw::app
