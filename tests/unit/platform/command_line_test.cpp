/*
 * Runs the shared quoting tables through quote_argument, then checks command_line, which joins a
 * quoted program and its arguments and gives nullopt for text it cannot carry, and finally the two
 * checks for batch files. Expected strings are compared whole, so a change in spacing or backslash
 * doubling fails here.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/platform/command_line_cases.hpp"

namespace bw::platform {
namespace {

TEST(CommandLine, QuotesEachTrickyArgumentByTheRuntimesRules) {
  for (const auto& c : testing::kQuotingCases) {
    EXPECT_EQ(quote_argument(c.arg), c.written) << "argument: " << c.arg;
  }
}

TEST(CommandLine, KeepsEachAddressForANamedProgramOneParameter) {
  for (const auto& c : testing::kOpenCases) {
    EXPECT_EQ(quote_argument(c.arg), c.written) << "address: " << c.arg;
  }
}

TEST(CommandLine, PutsTheProgramBetweenQuotesAndSeparatesArgumentsBySpaces) {
  std::vector<std::string> args = {"/c", "echo", "a b", ""};
  EXPECT_EQ(command_line(R"(C:\Program Files\tool.exe)", args),
            R"("C:\Program Files\tool.exe" /c echo "a b" "")");
  // The program gets quotes even without a space in it, unlike a plain argument such as /c.
  EXPECT_EQ(command_line("cmd", {}), R"("cmd")");
}

TEST(CommandLine, HasNoTextForAProgramWithAQuoteOrAnythingWithANulByte) {
  std::vector<std::string> none;
  EXPECT_EQ(command_line(R"(a"b.exe)", none), std::nullopt);
  // The explicit length keeps the NUL inside the view; from the bare literal it would end after
  // the a.
  EXPECT_EQ(command_line(std::string_view("a\0b", 3), none), std::nullopt);
  std::vector<std::string> nul = {std::string("x\0y", 3)};
  EXPECT_EQ(command_line("tool", nul), std::nullopt);
}

TEST(CommandLine, KnowsBatchFilesAndTheArgumentsTheyCanTakeAsData) {
  EXPECT_TRUE(is_batch_file(R"(C:\tools\run.bat)"));
  EXPECT_TRUE(is_batch_file("RUN.CMD"));
  EXPECT_FALSE(is_batch_file("run.exe"));
  // A bare bat has no dot, so it is a name and not an extension.
  EXPECT_FALSE(is_batch_file("bat"));
  for (std::string_view ok : {"plain", "two words", R"(C:\dir\)", "a=b,c;d", ""}) {
    EXPECT_TRUE(batch_file_can_take(ok)) << ok;
  }
  for (std::string_view bad : {R"(a"b)", "%PATH%", "!x!", "a&calc", "a|b", "<in", ">out", "^", "(x)", "a\nb", "a\rb"}) {
    EXPECT_FALSE(batch_file_can_take(bad)) << bad;
  }
}

}  // namespace
}  // namespace bw::platform
