/*
 * Runs the real system launcher against programs that cannot start and checks that the operating
 * system's error text comes back, both directly and through open_address. The programs live in a
 * temporary folder that replaces PATH, which is restored before the folder checks at the end.
 */
#include "services/shell/open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/launcher.hpp"

namespace bw::services::shell {
namespace {

Result<> opened(const std::optional<Regex>& pattern, std::string_view path, std::optional<std::string_view> program,
                const platform::Launcher& launcher) {
  std::optional<Result<>> answer;
  open_address(pattern, path, program, launcher, [&](Result<> r) {
    EXPECT_FALSE(answer.has_value()) << "answered twice";
    answer = std::move(r);
  });
  return answer.value_or(fail("no answer"));
}

TEST(LinuxLauncher, ANamedProgramThatCannotRunIsTheSystemsError) {
  // Programs on a PATH of the test's own: one that is not executable, and one
  // whose interpreter does not exist (its exec fails).
  char folder_template[] = "/tmp/bw-open-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the template must be a writable
  // array.
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  // Newly created files have no execute bit, which leads to error 13 for this one.
  std::ofstream(folder + "/firefox") << "#!/bin/sh\n";
  std::ofstream(folder + "/chromium") << "#!/no/such/interpreter\n";
  ASSERT_EQ(chmod((folder + "/chromium").c_str(), 0755), 0);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Replacing PATH entirely keeps installed browsers from being found and started.
  setenv("PATH", folder.c_str(), 1);
  const platform::Launcher& launcher = platform::system_launcher();
  EXPECT_EQ(launcher.open_with("brindlewax-no-such-program", "https://example.org"),
            fail("No such file or directory (os error 2)"));
  EXPECT_EQ(launcher.open_with("firefox", "https://example.org"), fail("Permission denied (os error 13)"));
  EXPECT_EQ(launcher.open_with("chromium", "https://example.org"), fail("No such file or directory (os error 2)"));
  auto pattern = open_pattern_from_settings(nullptr);
  // The same failure through open_address gains the "Scoped shell IO error: " prefix.
  EXPECT_EQ(opened(*pattern, "https://example.org", "firefox", launcher),
            fail("Scoped shell IO error: Permission denied (os error 13)"));
  setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(launcher.is_folder("/tmp/"));
  EXPECT_FALSE(launcher.is_folder("/etc/hostname"));
  EXPECT_FALSE(launcher.is_folder("/no/such/path"));
}

}  // namespace
}  // namespace bw::services::shell
