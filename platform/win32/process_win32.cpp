// Child processes on Windows. Each child the shell runs starts suspended, is put
// into a job object of its own that kills every process in it when its last
// handle closes, and only then runs: so it and whatever it starts end with the
// shell however the shell ends (the system closes the shell's handles), and
// kill() ends the whole job at once. Only the child's three pipe ends are
// inherited, named in a handle list, so two children started at once on
// different threads never receive each other's pipes (a pipe end held by the
// wrong child would keep its reader waiting for an end that never comes).
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/process.hpp"
#include "base/wide.hpp"
#include "platform/win32/error_win32.hpp"

namespace bw::platform {
namespace {

using win32::last_error;

HANDLE handle_of(NativePipe pipe) { return reinterpret_cast<HANDLE>(pipe); }
NativePipe pipe_of(HANDLE handle) { return reinterpret_cast<NativePipe>(handle); }

// Owns one handle; closes it when destroyed.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }

  void reset() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

struct Pipe {
  OwnedHandle read, write;
};

// Neither end is inheritable; the child's end is made so just before it starts,
// and the handle list keeps it from any other child.
Result<Pipe> make_pipe() {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(last_error());
  return Pipe{OwnedHandle(read), OwnedHandle(write)};
}

Result<> inheritable(HANDLE handle) {
  if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::unexpected(last_error());
  return {};
}

bool any_nul(const ProcessOptions& options) {
  auto has = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has(options.program) || std::any_of(options.args.begin(), options.args.end(), has)) return true;
  if (options.cwd && has(*options.cwd)) return true;
  return std::any_of(options.env.begin(), options.env.end(),
                     [&](const auto& var) { return has(var.first) || has(var.second); });
}

// The command line, or the error that keeps the program from being started.
Result<std::wstring> command_line_of(const std::string& program, const std::vector<std::string>& args) {
  if (is_batch_file(program) && !std::all_of(args.begin(), args.end(), batch_file_can_take)) {
    return fail_os(ERROR_INVALID_PARAMETER);
  }
  auto line = command_line(program, args);
  if (!line) return fail_os(ERROR_INVALID_NAME);
  return bw::widen(*line);
}

// Environment names are compared without regard to case, as Windows does.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The name of an entry "NAME=value"; the hidden per-drive entries ("=C:=C:\x")
// start with "=", which belongs to the name.
std::wstring_view name_of(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// The child's environment block: this process's, emptied or with `env` merged
// in, sorted by name without regard to case as the system keeps it, each entry
// ended by a NUL and the block by one more.
std::wstring environment_block(const ProcessOptions& options) {
  std::vector<std::wstring> entries;
  if (!options.clear_environment) {
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* e = block; *e; e += wcslen(e) + 1) entries.emplace_back(e);
      FreeEnvironmentStringsW(block);
    }
  }
  for (const auto& [name, value] : options.env) {
    const std::wstring wide_name = widen(name);
    std::wstring entry = wide_name + L"=" + widen(value);
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const std::wstring& e) { return same_name(name_of(e), wide_name); });
    if (same != entries.end()) *same = std::move(entry);
    else entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring_view x = name_of(a), y = name_of(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  if (entries.empty()) out += L'\0';
  return out;  // the string's own terminator ends the block
}

// A job that kills its processes when its last handle closes.
Result<OwnedHandle> make_job() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.get()) return std::unexpected(last_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return std::unexpected(last_error());
  }
  return job;
}

// The attribute list that names the only handles a child inherits.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error());
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(last_error());
    }
    return list_;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

// The process and its job, open for the object's whole life, so the process id
// is not reused while wait() or kill() may still reach it; neither needs a lock.
struct ChildProcess::Native {
  OwnedHandle process;
  OwnedHandle job;
};

ChildProcess::ChildProcess(std::uint32_t pid, std::unique_ptr<Native> native)
    : pid_(pid), native_(std::move(native)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close();
    pipe_ = std::exchange(other.pipe_, kNoPipe);
  }
  return *this;
}

Result<std::size_t> PipeReader::read(std::span<std::uint8_t> buffer) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle_of(pipe_), buffer.data(), want, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // every writer has gone
      return std::unexpected(last_error());
    }
    // A writer's empty write completes a read with nothing: not the end.
    if (n > 0 || want == 0) return static_cast<std::size_t>(n);
  }
}

void PipeReader::close() {
  if (pipe_ != kNoPipe) CloseHandle(handle_of(pipe_));
  pipe_ = kNoPipe;
}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    pipe_ = std::exchange(other.pipe_, kNoPipe);
  }
  return *this;
}

Result<> PipeWriter::write_all(std::span<const std::uint8_t> bytes) {
  if (pipe_ == kNoPipe) return fail_os(ERROR_NO_DATA);
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_of(pipe_), bytes.data(), chunk, &n, nullptr)) return std::unexpected(last_error());
    bytes = bytes.subspan(n);
  }
  return {};
}

void PipeWriter::close() {
  if (pipe_ != kNoPipe) CloseHandle(handle_of(pipe_));
  pipe_ = kNoPipe;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessOptions& options) {
  if (any_nul(options)) return fail_os(ERROR_INVALID_PARAMETER);
  std::wstring line = BW_TRY(command_line_of(options.program, options.args));
  const std::wstring cwd = options.cwd ? widen(*options.cwd) : std::wstring();
  std::wstring env = environment_block(options);

  auto in = BW_TRY(make_pipe());
  auto out = BW_TRY(make_pipe());
  auto err = BW_TRY(make_pipe());
  for (HANDLE h : {in.read.get(), out.write.get(), err.write.get()}) BW_TRY(inheritable(h));
  auto job = BW_TRY(make_job());

  InheritList inherit({in.read.get(), out.write.get(), err.write.get()});
  auto attributes = BW_TRY(inherit.build());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.read.get();
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = err.write.get();
  startup.lpAttributeList = attributes;
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                      options.cwd ? cwd.c_str() : nullptr, &startup.StartupInfo, &info)) {
    return std::unexpected(last_error());
  }
  OwnedHandle process(info.hProcess), thread(info.hThread);
  // The child's ends now live in the child alone, so its end of output is ours.
  in.read.reset(), out.write.reset(), err.write.reset();
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    Error error = last_error();
    TerminateProcess(process.get(), 1);
    return std::unexpected(std::move(error));
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    Error error = last_error();
    TerminateJobObject(job.get(), 1);
    return std::unexpected(std::move(error));
  }
  auto native = std::make_unique<Native>(Native{std::move(process), std::move(job)});
  std::unique_ptr<ChildProcess> child(new ChildProcess(info.dwProcessId, std::move(native)));
  child->stdin_ = PipeWriter(pipe_of(in.write.release()));
  child->stdout_ = PipeReader(pipe_of(out.read.release()));
  child->stderr_ = PipeReader(pipe_of(err.read.release()));
  return child;
}

// Dropping the child closes its job: what is still running in it ends.
ChildProcess::~ChildProcess() = default;

Result<ExitStatus> ChildProcess::wait() {
  if (WaitForSingleObject(native_->process.get(), INFINITE) == WAIT_FAILED) return std::unexpected(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(native_->process.get(), &code)) return std::unexpected(last_error());
  return ExitStatus{static_cast<int>(code), std::nullopt};
}

Result<> ChildProcess::kill() {
  if (TerminateJobObject(native_->job.get(), 1)) return {};
  Error error = last_error();
  // Access is refused once the processes are on their way out.
  if (GetLastError() == ERROR_ACCESS_DENIED && WaitForSingleObject(native_->process.get(), 0) == WAIT_OBJECT_0) {
    return {};
  }
  return std::unexpected(std::move(error));
}

Result<std::pair<Bytes, Bytes>> read_to_end(PipeReader& out, PipeReader& err) {
  // Anonymous pipes cannot be waited on together: standard error gets a thread.
  auto drain = [](PipeReader& reader, Bytes& sink) -> Result<> {
    std::uint8_t buffer[8192];
    while (reader.native() != kNoPipe) {
      const std::size_t n = BW_TRY(reader.read(buffer));
      if (n == 0) break;
      sink.insert(sink.end(), buffer, buffer + n);
    }
    return {};
  };
  std::pair<Bytes, Bytes> collected;
  Result<> err_done;
  std::thread err_reader([&] { err_done = drain(err, collected.second); });
  Result<> out_done = drain(out, collected.first);
  err_reader.join();
  BW_TRY(std::move(out_done));
  BW_TRY(std::move(err_done));
  return collected;
}

Result<> start_detached(const std::string& program, const std::vector<std::string>& args) {
  ProcessOptions options{program, args, std::nullopt, false, {}};
  if (any_nul(options)) return fail_os(ERROR_INVALID_PARAMETER);
  std::wstring line = BW_TRY(command_line_of(program, args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // It inherits nothing and joins none of the children's jobs, so it outlives the shell.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info)) {
    return std::unexpected(last_error());
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace bw::platform
