#include <windows.h>
#include <gtest/gtest.h>

#include <set>

#include "base/random.hpp"
#include "base/result.hpp"

namespace bw {
namespace {

// The texts themselves are the system's and differ between Windows and Wine
// ("Access is denied." and "Access denied."), so only their form is fixed here.
TEST(WindowsErrors, ReadAsTheSystemsTextOnOneLineWithTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BROKEN_PIPE, ERROR_DIRECTORY}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty()) << code;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(message.back(), ' ') << text;
    EXPECT_NE(message.rfind("Unknown error", 0), 0u) << text;
  }
  EXPECT_EQ(os_error_text(0x3FFFFFFF), "Unknown error (os error 1073741823)");
}

// A write to a pipe whose reader is gone fails with ERROR_NO_DATA on Windows;
// the POSIX number (EPIPE, 32) would read as a sharing violation here.
TEST(WindowsErrors, ABrokenPipeReadsAsTheSystemsOwnText) {
  EXPECT_EQ(broken_pipe_text(), os_error_text(ERROR_NO_DATA));
  EXPECT_NE(broken_pipe_text(), os_error_text(ERROR_SHARING_VIOLATION));
}

TEST(WindowsRandom, FillsFromTheSystemsSource) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 100; ++i) seen.insert(random_u32());
  EXPECT_GT(seen.size(), 95u);
}

}  // namespace
}  // namespace bw
