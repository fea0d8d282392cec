#include "services/shell/shell_service.hpp"

#include <fmt/format.h>

#include <thread>

#include "base/embedded.hpp"
#include "base/log.hpp"
#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "services/shell/encoding.hpp"
#include "services/shell/open.hpp"
#include "services/shell/output.hpp"

namespace bw::services::shell {
namespace {

using bridge::Args;

// The call's `args`: required, though null stands for no arguments.
Result<CallArgs> call_args(const Args& args) {
  auto value = BW_TRY(args.required_value("args"));
  if (value->is_null()) return CallArgs{};
  const Json& v = *value;
  if (v.is_string()) return CallArgs(v.get<std::string>());
  if (v.is_array()) {
    std::vector<std::string> list;
    for (const Json& element : v) {
      if (!element.is_string()) return std::unexpected(args.invalid("args", bridge::json_type_message(element, "a string")));
      list.push_back(element.get<std::string>());
    }
    return CallArgs(std::move(list));
  }
  return std::unexpected(args.invalid("args", bridge::json_type_message(v, "a string or a sequence of strings")));
}

// The defaults stand for keys the page left out, so an empty options object is valid.
struct CommandOptions {
  bool sidecar = false;
  std::optional<std::string> cwd;
  bool clear_env = false;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> encoding;
};

Result<CommandOptions> command_options(const Args& args) {
  auto value = BW_TRY(args.required_value("options"));
  const Json& o = *value;
  if (!o.is_object()) return std::unexpected(args.invalid("options", bridge::json_type_message(o, "struct CommandOptions")));
  CommandOptions out;
  auto bad = [&](std::string_view key, const Json& v, std::string_view expected) {
    return std::unexpected(args.invalid("options", fmt::format("{} (key `{}`)", bridge::json_type_message(v, expected), key)));
  };
  if (auto it = o.find("sidecar"); it != o.end() && !it->is_null()) {
    if (!it->is_boolean()) return bad("sidecar", *it, "a boolean");
    out.sidecar = it->get<bool>();
  }
  if (auto it = o.find("cwd"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return bad("cwd", *it, "a string");
    out.cwd = it->get<std::string>();
  }
  if (auto it = o.find("env"); it != o.end()) {
    if (it->is_null()) {
      out.clear_env = true;
    } else if (it->is_object()) {
      for (const auto& [name, v] : it->items()) {
        if (!v.is_string()) return bad("env", v, "a string");
        out.env.emplace_back(name, v.get<std::string>());
      }
    } else {
      return bad("env", *it, "a map");
    }
  }
  if (auto it = o.find("encoding"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return bad("encoding", *it, "a string");
    out.encoding = it->get<std::string>();
  }
  return out;
}

Result<Bytes> buffer_argument(const Args& args) {
  auto value = BW_TRY(args.required_value("buffer"));
  const Json& v = *value;
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    return Bytes(text.begin(), text.end());
  }
  if (v.is_array()) {
    Bytes out;
    out.reserve(v.size());
    for (const Json& b : v) {
      // A negative number is refused as a type here, not as a value: the
      // buffer is a string or bytes, and no byte is signed.
      if (b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0) {
        return std::unexpected(args.invalid("buffer", bridge::json_type_message(b, "u8")));
      }
      auto byte = decode_json_integer<std::uint8_t>(b);
      if (!byte) return std::unexpected(args.invalid("buffer", byte.error().message));
      out.push_back(*byte);
    }
    return out;
  }
  return std::unexpected(args.invalid("buffer", bridge::json_type_message(v, "a string or a sequence of bytes")));
}

Result<std::vector<ProgramEntry>> parse_entries(const bridge::ScopeLists& lists, const CommandResolver& resolve) {
  std::vector<ProgramEntry> out;
  for (const Json& value : lists.allow) {
    auto entry = BW_TRY(parse_program_entry(value, resolve));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// ---- Standard input ----------------------------------------------------------

void StdinWriter::write(Bytes bytes, bridge::Resolver resolver) {
  std::lock_guard lock(mutex_);
  if (closed_) return resolver.reject(broken_pipe_text());
  queue_.emplace_back(std::move(bytes), std::move(resolver));
  if (writing_) return;
  writing_ = true;
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

// Stops new writes at once, but jobs already queued are still attempted. With a thread running,
// the pipe must stay open for it, and run() closes it at the end. One writer can be closed twice,
// by kill() and again by ~Child.
void StdinWriter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (!writing_) pipe_.close();
}

void StdinWriter::run() {
  for (;;) {
    std::pair<Bytes, bridge::Resolver> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the same lock that saw the queue empty. If the lock were released in
        // between, write() could queue a job, still see writing_ set and start no thread, leaving
        // that job unanswered.
        writing_ = false;
        if (closed_) pipe_.close();
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Done without the lock: a full pipe may block for long, and write() and close() must not wait
    // for it. A failed write rejects its own job only, and the loop goes on so that each queued
    // resolver is answered.
    auto written = pipe_.write_all(job.first);
    if (written) job.second.resolve(nullptr);
    else job.second.reject(written.error().message);
  }
}

// ---- The service -------------------------------------------------------------

ShellService::Child::~Child() {
  // Covers children dropped by remove_child(), which does not close the input itself. The check is
  // needed because spawn() creates the Child before it sets the input.
  if (input) input->close();
}

// What prepare() passes on to execute() and spawn(): the checked process settings and how its
// output is to be decoded.
struct ShellService::Launch {
  platform::ProcessOptions process;
  OutputEncoding encoding;
};

Result<std::shared_ptr<ShellService>> ShellService::create(ShellDeps deps) {
  std::shared_ptr<ShellService> service(new ShellService(std::move(deps)));
  service->open_pattern_ = BW_TRY(open_pattern_from_settings(service->deps_.settings));
  if (const auto& capabilities = service->deps_.capabilities) {
    for (const std::string& command : capabilities->allowed_commands()) {
      if (!command.starts_with("plugin:shell|")) continue;
      for (const bridge::GrantEntry& entry : capabilities->lookup(command).allowed.value_or(std::vector<bridge::GrantEntry>{})) {
        if (!entry.scope_id || service->scoped_entries_.contains(*entry.scope_id)) continue;
        const bridge::ScopeLists* lists = capabilities->command_scope(*entry.scope_id);
        if (!lists) continue;
        service->scoped_entries_[*entry.scope_id] = BW_TRY(parse_entries(*lists, service->deps_.resolve_command));
      }
    }
    if (const bridge::ScopeLists* global = capabilities->global_scope("shell")) {
      service->global_entries_ = BW_TRY(parse_entries(*global, service->deps_.resolve_command));
    }
  }
  return service;
}

ShellService::~ShellService() = default;

std::string_view ShellService::page_script() const {
  const embedded::File* file = embedded::find(embedded::service_scripts, "/shell/open-links.js");
  return file ? file->text() : std::string_view();
}

std::span<const bridge::Command> ShellService::commands() const {
  using bridge::command;
  using bridge::Runs;
  // Static because the returned span only refers to the array, which must outlive this call.
  static constexpr bridge::Command kCommands[] = {
      command<&ShellService::open>("open"),
      command<&ShellService::execute>("execute"),
      command<&ShellService::spawn>("spawn", Runs::OnUiThread),
      command<&ShellService::stdin_write>("stdin_write", Runs::OnUiThread),
      command<&ShellService::kill>("kill", Runs::OnUiThread),
  };
  return kCommands;
}

// Spawned children do not outlive the exit event; other run events leave them alone.
void ShellService::on_run_event(const bridge::RunEvent& event) {
  if (event.kind == bridge::RunEvent::Kind::Exit) kill_all();
}

void ShellService::open(const Args& args, bridge::Resolver resolver) {
  auto path = args.required<std::string>("path");
  if (!path) return resolver.reject(path.error().message);
  auto with = args.optional<std::string>("with");
  if (!with) return resolver.reject(with.error().message);
  std::optional<std::string_view> program;
  // Without `with` the program stays unset. A name that program_for() does not know is refused
  // before anything is opened.
  if (*with) {
    program = program_for(**with);
    if (!program) return resolver.reject(args.invalid("with", "unknown program " + **with).message);
  }
  // The desktop answers on the UI loop; no worker waits for it.
  auto answer = std::make_shared<bridge::Resolver>(std::move(resolver));
  open_address(open_pattern_, *path, program, *deps_.launcher, [answer](Result<> opened) {
    if (opened) answer->resolve(nullptr);
    else answer->reject(opened.error().message);
  });
}

// No page waits for an answer here, so a failure can only be logged. The address is copied into
// the callback because the view may be gone by the time the callback runs.
void ShellService::open_link(std::string_view address) const {
  open_address(open_pattern_, address, std::nullopt, *deps_.launcher, [address = std::string(address)](Result<> opened) {
    if (!opened) log::warning("opening " + address + " failed: " + opened.error().message);
  });
}

// Order matters, as the first entry with a matching name wins: entries from the call's own grants
// come before the global ones, so a scoped "git" hides a global "git". The pointers refer to this
// service's own containers and stay valid while it lives and those are not modified.
std::vector<const ProgramEntry*> ShellService::candidates(const bridge::Call& call) const {
  std::vector<const ProgramEntry*> out;
  for (const bridge::GrantEntry& grant : call.grants) {
    if (!grant.scope_id) continue;
    auto it = scoped_entries_.find(*grant.scope_id);
    if (it == scoped_entries_.end()) continue;
    for (const ProgramEntry& e : it->second) out.push_back(&e);
  }
  for (const ProgramEntry& e : global_entries_) out.push_back(&e);
  return out;
}

Result<ShellService::Launch> ShellService::prepare(const Args& args) const {
  auto program = BW_TRY(args.required<std::string>("program"));
  auto arguments = BW_TRY(call_args(args));
  auto options = BW_TRY(command_options(args));
  auto resolved = BW_TRY(resolve_program(candidates(args.call()), program, arguments, options.sidecar,
                                         deps_.external_bin, deps_.executable_dir));
  Launch launch;
  launch.process.program = std::move(resolved.program);
  launch.process.args = std::move(resolved.args);
  launch.process.cwd = options.cwd;
  launch.process.clear_environment = options.clear_env;
  launch.process.env = options.env;
  launch.encoding = BW_TRY(output_encoding(options.encoding));
  return launch;
}

void ShellService::execute(const Args& args, bridge::Resolver resolver) {
  auto launch = prepare(args);
  if (!launch) return resolver.reject(launch.error().message);
  auto started = platform::ChildProcess::start(launch->process);
  if (!started) return resolver.reject(started.error().message);
  std::shared_ptr<platform::ChildProcess> child = std::move(*started);
  // execute() offers no way to send input, so a child that reads standard input sees its end at
  // once instead of waiting forever.
  child->take_stdin().close();
  // The child may run for long: it is waited for on a thread of its own, not on
  // a worker that other commands need.
  std::thread([child, encoding = launch->encoding, resolver = std::move(resolver)]() mutable {
    platform::PipeReader out = child->take_stdout(), err = child->take_stderr();
    // Both streams are read to their end before wait(): a child blocked on a full pipe would never
    // exit.
    auto output = platform::read_to_end(out, err);
    // Waited for even when reading failed, so the child is collected before any of the rejections
    // below.
    auto status = child->wait();
    if (!output) return resolver.reject(output.error().message);
    if (!status) return resolver.reject(status.error().message);
    auto stdout_json = output_json(output->first, encoding);
    if (!stdout_json) return resolver.reject(stdout_json.error().message);
    auto stderr_json = output_json(output->second, encoding);
    if (!stderr_json) return resolver.reject(stderr_json.error().message);
    // A missing code or signal becomes the bare word null. An exit with code 0 and no signal
    // therefore starts the reply with {"code":0,"signal":null.
    auto number = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("null"); };
    bridge::Response response;
    response.kind = bridge::Response::Kind::Json;
    // The two outputs are JSON text already and are inserted without quoting. The doubled braces
    // are how fmt writes a literal brace.
    response.json_text = fmt::format(R"({{"code":{},"signal":{},"stdout":{},"stderr":{}}})", number(status->code),
                                     number(status->signal), *stdout_json, *stderr_json);
    resolver.respond(std::move(response));
  }).detach();
}

Result<Json> ShellService::spawn(const Args& args) {
  BW_TRY(args.required<std::string>("program"));
  BW_TRY(call_args(args));
  // Once decoded, the channel is released on every refusal below, so the page
  // gets its end message at once.
  auto channel = BW_TRY(bridge::channel_argument(args, "onEvent", args.call().webview));
  auto launch = BW_TRY(prepare(args));
  auto started = BW_TRY(platform::ChildProcess::start(launch.process));
  std::shared_ptr<platform::ChildProcess> process = std::move(started);
  const std::uint32_t pid = process->pid();

  auto child = std::make_shared<Child>();
  child->process = process;
  child->input = std::make_shared<StdinWriter>(process->take_stdin());
  {
    std::lock_guard lock(children_mutex_);
    children_[pid] = child;
  }
  std::weak_ptr<ShellService> weak = weak_from_this();
  auto pump = std::make_shared<EventPump>(std::move(channel), launch.encoding, [weak, pid, raw = process.get()] {
    if (auto self = weak.lock()) self->remove_child(pid, raw);
  });
  start_child_threads(process, process->take_stdout(), process->take_stderr(),
                      launch.encoding.kind == OutputEncoding::Kind::Raw, std::move(pump));
  return pid;
}

void ShellService::stdin_write(const Args& args, bridge::Resolver resolver) {
  auto pid = args.required<std::uint32_t>("pid");
  if (!pid) return resolver.reject(pid.error().message);
  auto buffer = buffer_argument(args);
  if (!buffer) return resolver.reject(buffer.error().message);
  std::shared_ptr<StdinWriter> writer;
  {
    std::lock_guard lock(children_mutex_);
    auto it = children_.find(*pid);
    // An unknown pid, such as that of a child that has already exited, is answered as success and
    // the bytes are dropped.
    if (it == children_.end()) return resolver.resolve(nullptr);
    // Sharing the writer lets the map lock go before write() takes its own. If the child is killed
    // in between, the writer is closed and write() rejects with the EPIPE text.
    writer = it->second->input;
  }
  writer->write(std::move(*buffer), std::move(resolver));
}

Result<> ShellService::kill(const Args& args) {
  auto pid = BW_TRY(args.required<std::uint32_t>("pid"));
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(children_mutex_);
    auto it = children_.find(pid);
    if (it == children_.end()) return {};
    child = std::move(it->second);
    children_.erase(it);
  }
  auto killed = child->process->kill();
  child->input->close();
  return killed;
}

void ShellService::kill_all() {
  std::map<std::uint32_t, std::shared_ptr<Child>> children;
  {
    std::lock_guard lock(children_mutex_);
    // Swapping empties the shared map in one step, and the kills then run without the lock. A
    // child's exit callback can take the mutex meanwhile and finds its entry gone.
    children.swap(children_);
  }
  for (auto& [pid, child] : children) {
    (void)child->process->kill();  // failures are ignored at exit
    child->input->close();
  }
}

// Counts the children in the map; one that kill() has taken out is no longer included, even if its
// process is still ending.
std::size_t ShellService::child_count() const {
  std::lock_guard lock(children_mutex_);
  return children_.size();
}

void ShellService::remove_child(std::uint32_t pid, const platform::ChildProcess* process) {
  std::shared_ptr<Child> child;  // released after the lock
  std::lock_guard lock(children_mutex_);
  auto it = children_.find(pid);
  // The system may reuse a pid. If 4321 exits and a new child gets 4321 before the old callback
  // runs, the map already holds the new process; the pointer differs and the new entry stays.
  if (it == children_.end() || it->second->process.get() != process) return;
  child = std::move(it->second);
  children_.erase(it);
}

}  // namespace bw::services::shell
