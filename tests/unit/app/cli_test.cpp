/*
 * Checks how the program's arguments become one action with its text or address, and that two
 * things outside the parser agree with it: the desktop entry that passes links in, and the bus
 * name that tells running instances apart. The command line tests go through one helper that fixes
 * the product, version and link target, so they vary the arguments alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/cli.hpp"
#include "app/config.hpp"
#include "app/instance.hpp"

namespace bw::app {
namespace {

// The arguments come without the program name. The last value pairs the link scheme with the
// hosted origin that links lead to.
CommandLine read(std::vector<std::string_view> args) {
  return read_command_line(args, "brindlewax", "2.4.0", {"brindlewax", "https://app.brindlewax.com"});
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

TEST(CommandLine, HelpListsTheOptionsTheAddressFormAndTheEnvironmentSwitch) {
  for (std::string_view flag : {"--help", "-h"}) {
    auto c = read({"--automation", flag});
    EXPECT_EQ(c.action, CommandLine::Action::PrintHelp);
    for (std::string_view part : {"--help", "--version", "ADDRESS", "\"brindlewax\"", "https://app.brindlewax.com",
                                  "status 2", "BRIDGE_WEBVIEW_AUTOMATION", "101"}) {
      EXPECT_NE(c.text.find(part), std::string::npos) << part;
    }
  }
}

// Both forms end as the same https address: the link scheme is replaced, while path, query and
// fragment stay as given. The web driver's switch does not count as an address.
TEST(CommandLine, OpensOneDeepLinkAsItsHostedAddress) {
  for (std::vector<std::string_view> args :
       {std::vector<std::string_view>{"brindlewax://app.brindlewax.com/docs/42?tab=2#c7"},
        std::vector<std::string_view>{"--automation", "https://app.brindlewax.com/docs/42?tab=2#c7"}}) {
    auto c = read(args);
    EXPECT_EQ(c.action, CommandLine::Action::Open);
    EXPECT_EQ(c.address, "https://app.brindlewax.com/docs/42?tab=2#c7");
  }
}

// An unknown option wins over a good address before it, and the first of several is the one named.
// Refusal texts carry no final newline, unlike the version text.
TEST(CommandLine, RefusesUnknownOptionsMoreThanOneAddressAndRefusedAddressesOnOneLine) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view text;
  };
  // In the control character row, the escape byte and the newline each become '?', so the message
  // stays on one line and cannot drive the terminal.
  for (const Case& c : std::vector<Case>{
           {{"--verison"}, "brindlewax: unknown option '--verison' (see 'brindlewax --help')"},
           {{"--automation", "-x", "-y"}, "brindlewax: unknown option '-x' (see 'brindlewax --help')"},
           {{"brindlewax://app.brindlewax.com/", "-x"}, "brindlewax: unknown option '-x' (see 'brindlewax --help')"},
           {{"--url=brindlewax://app.brindlewax.com/"},
            "brindlewax: unknown option '--url=brindlewax://app.brindlewax.com/' (see 'brindlewax --help')"},
           {{"-\x1b[2J\n"}, "brindlewax: unknown option '-?[2J?' (see 'brindlewax --help')"},
           {{"brindlewax://app.brindlewax.com/a", "brindlewax://app.brindlewax.com/b"},
            "brindlewax: one address at most, not 2 (see 'brindlewax --help')"},
           {{"https://x.test"},
            "brindlewax: cannot open the address: the address leads to https://x.test, not to "
            "https://app.brindlewax.com"},
           {{"javascript:alert(1)"},
            "brindlewax: cannot open the address: javascript: addresses are not opened; give a brindlewax: "
            "link or an address on https://app.brindlewax.com"}}) {
    auto r = read(c.args);
    EXPECT_EQ(r.action, CommandLine::Action::Refuse);
    EXPECT_EQ(r.text, c.text);
  }
}

// The file is found by the configured identifier, so renaming that means renaming the file. %u
// stands for a single address, matching the limit of one on the command line.
TEST(CommandLine, TheDesktopEntryDeclaresTheConfiguredSchemeAndTakesTheAddress) {
  const Config config = make_config();
  std::ifstream file(BW_SOURCE_DIR "/resources/linux/" + config.identifier + ".desktop");
  std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty, and stops here.
  ASSERT_FALSE(entry.empty());
  EXPECT_NE(entry.find("\nExec=brindlewax %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("x-scheme-handler/" + config.link_scheme + ";"), std::string::npos) << entry;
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
  // The letter p and 16 more characters. The letter is needed because an element of a bus name may
  // not start with a digit.
  EXPECT_EQ(last.size(), 17u);
  for (char c : last) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << a;
}

}  // namespace
}  // namespace bw::app
