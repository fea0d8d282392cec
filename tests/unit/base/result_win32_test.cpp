#include <windows.h>
#include <gtest/gtest.h>

#include <set>

#include "base/random.hpp"
#include "base/result.hpp"

namespace bw {
namespace {

TEST(WindowsErrors, ReadAsTheSystemsTextWithTheCode) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified. (os error 2)"},
      {ERROR_ACCESS_DENIED, "Access is denied. (os error 5)"},
      {ERROR_BROKEN_PIPE, "The pipe has been ended. (os error 109)"},
      // No text: the code alone.
      {0x3FFFFFFF, "Unknown error (os error 1073741823)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.text) << c.code;
}

TEST(WindowsRandom, FillsFromTheSystemsSource) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 100; ++i) seen.insert(random_u32());
  EXPECT_GT(seen.size(), 95u);
}

}  // namespace
}  // namespace bw
