// A child for the Windows process tests.
//   (no mode) ARGS...   writes each argument as the C runtime split it, one per
//                       line in hexadecimal UTF-8, to standard output, or to the
//                       file named by BW_ARGV_FILE when that is set
//   --sleep             sleeps for a minute
//   --line              reads one line from standard input and writes it back
//   --parent exit|stay  starts "--sleep" as its own child through the shell's
//                       process code, writes that child's id, then ends or stays
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/wide.hpp"
#include "platform/process.hpp"

extern "C" {
struct StartupFlags {
  int new_mode;
};
// The C runtime's own split of the command line into wide arguments.
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob, StartupFlags* flags);
}

namespace {

int echo(int argc, wchar_t** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    for (unsigned char c : bw::narrow(argv[i])) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
    out += '\n';
  }
  if (const char* file = std::getenv("BW_ARGV_FILE")) {
    // Written whole under another name first, so a reader never sees half of it.
    const std::string partial = std::string(file) + ".partial";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return 2;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return MoveFileExA(partial.c_str(), file, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // no "\r" before each "\n"
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int parent(const std::wstring& mode) {
  bw::platform::ProcessOptions options{bw::narrow(bw::program_file().value_or(L"")), {"--sleep"}, std::nullopt, false, {}};
  auto child = bw::platform::ChildProcess::start(options);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().message.c_str());
    return 2;
  }
  std::printf("%u\n", (*child)->pid());
  std::fflush(stdout);
  if (mode == L"exit") std::exit(0);  // the child object is never destroyed
  Sleep(60000);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  StartupFlags flags{0};
  if (__wgetmainargs(&argc, &argv, &env, 0, &flags) != 0) return 2;
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"--sleep") {
    Sleep(60000);
    return 0;
  }
  if (mode == L"--parent" && argc > 2) return parent(argv[2]);
  if (mode == L"--line") {
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return 2;
    _setmode(_fileno(stdout), _O_BINARY);
    std::fputs(line, stdout);
    return 0;
  }
  return echo(argc, argv);
}
