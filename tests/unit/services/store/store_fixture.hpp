#pragma once
// A store service on a fresh temporary folder, with recorded events, counted
// writes and timers that the test moves by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/random.hpp"
#include "bridge/call.hpp"
#include "tests/unit/bridge/fakes.hpp"
#include "services/resources/resource_table.hpp"
#include "services/resources/resources_service.hpp"
#include "services/store/save_timers.hpp"
#include "services/store/store_service.hpp"

namespace bw::services::store::testing {

// A file's bytes; `path` is UTF-8, as the store's paths are (on Windows the
// narrow file functions would read it in the system's code page).
inline std::string slurp(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in `folder`, sorted.
inline std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Timers on a clock that only advance() moves; due tasks run on the caller.
class FakeTimers final : public SaveTimers {
 public:
  Id start(std::chrono::milliseconds delay, Task task) override {
    std::lock_guard lock(mutex_);
    // Counting starts at 1, so 0 is never a live timer's id.
    Id id = ++next_id_;
    timers_.emplace(id, Timer{now_ + delay, delay, std::move(task)});
    return id;
  }
  bool restart(Id id) override {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    // The full delay counts from the present fake time, whatever was left of the old one.
    it->second.deadline = now_ + it->second.delay;
    return true;
  }
  void cancel(Id id) override {
    std::lock_guard lock(mutex_);
    // An unknown id is ignored. A task that advance() has already taken out still runs.
    timers_.erase(id);
  }
  // Steps the clock from deadline to deadline up to the target. With timers due at 30 and 80,
  // advance(100) runs the first at time 30; if its task starts a timer of 50, that is due at 80
  // and runs in the same call.
  void advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + by;
    // The search starts afresh after every task, since the task may have started, restarted or
    // cancelled timers. On equal deadlines the strict comparison keeps the first one found, which
    // is the lower id.
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.deadline <= target && (due == timers_.end() || it->second.deadline < due->second.deadline)) due = it;
      if (due == timers_.end()) break;
      now_ = due->second.deadline;
      auto [id, timer] = std::move(*due);
      // Removed before it runs, so a restart from inside the task returns false, as for a real
      // timer that has fired.
      timers_.erase(due);
      // The task may call start(), restart() or cancel(), which lock this same non-recursive
      // mutex.
      lock.unlock();
      timer.task(id);
      lock.lock();
    }
    // The clock reaches the target even if nothing was due, so later deadlines count from there.
    now_ = target;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

 private:
  struct Timer {
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds delay;
    Task task;
  };
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::map<Id, Timer> timers_;
  Id next_id_ = 0;
};

// A fresh folder under the test temp directory, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    do {
      // create_directory returns false when the folder already exists, and the loop then draws
      // another number; other errors throw.
      path_ = ::testing::TempDir() + "bw-store-" + std::to_string(random_u32());
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, which a destructor
    // must not let escape. A folder that cannot be removed simply stays.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Runs one command of `service` for a page of `caller` (a local one unless
// given) and returns its answer: the parsed JSON value or the error text.
inline Result<Json> run_command(bridge::Service& service, std::string_view name, Json args,
                                bridge::CallOrigin caller = bridge::testing::local_page()) {
  bridge::Response response = bridge::testing::run_command(service, name, std::move(args),
                                                           bridge::testing::fake_webview("main"), {}, std::move(caller));
  if (response.kind == bridge::Response::Kind::Error) return fail(response.error.get<std::string>());
  return Json::parse(response.json_text);
}

// What the service told the outside world. Shared with the service's callbacks,
// so a save that a worker finishes late never writes into a finished test.
struct Recorder {
  // Guards all the members below, the two hooks included.
  std::mutex mutex;
  std::condition_variable written;
  std::vector<std::pair<std::string, std::string>> events;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> writes;
  std::vector<std::string> log;
  // Run (outside `mutex`) inside each emission and after each file write.
  std::function<void()> while_emitting;
  std::function<void()> after_writing;

  // Copies the hook under the lock but calls it after the lock is released, so the hook may use
  // the recorder itself. An unset hook does nothing.
  void run(std::function<void()> Recorder::*hook) {
    std::function<void()> f;
    {
      std::lock_guard lock(mutex);
      f = this->*hook;
    }
    if (f) f();
  }
  void set(std::function<void()> Recorder::*hook, std::function<void()> f) {
    std::lock_guard lock(mutex);
    this->*hook = std::move(f);
  }
};

// A gate that opens once; waits are bounded.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate makes the order irrelevant: a wait that begins after open() returns true at
    // once.
    return cv_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class StoreTest : public ::testing::Test {
 protected:
  // The members' initializers further down have run by now, so the recorder, the folder and the
  // timers exist.
  StoreTest() { make_service(timers_); }
  ~StoreTest() override {
    // Releasing the stores saves them into the folder, which must still exist.
    service_.reset();
    resources_service_.reset();
    table_.reset();
  }

  // May be called again to get a service on other timers. The new service is built before the
  // assignment at the end destroys the old one, and both share the folder and the recorder.
  void make_service(std::shared_ptr<SaveTimers> timers) {
    table_ = std::make_shared<resources::ResourceTable>();
    resources_service_ = std::make_unique<resources::ResourcesService>(table_);
    StoreService::Deps deps;
    deps.resources = table_;
    // "a.json" becomes a path inside the temporary folder and an absolute path passes unchanged,
    // while an empty one stands for a path that cannot be resolved.
    deps.resolve_path = [root = folder_.path()](std::string_view path) -> Result<std::string> {
      if (path.empty()) return fail("unknown path");
      return std::filesystem::path(path).is_absolute() ? std::string(path) : root + "/" + std::string(path);
    };
    deps.emit = [r = recorder_](std::string_view event, std::string_view payload) -> Result<void> {
      {
        // The event is recorded and the lock released before the hook runs, so a hook can already
        // see the event it interrupts.
        std::lock_guard lock(r->mutex);
        r->events.emplace_back(std::string(event), std::string(payload));
      }
      r->run(&Recorder::while_emitting);
      return {};
    };
    deps.timers = std::move(timers);
    deps.on_write = [r = recorder_](const std::string& path) {
      {
        std::lock_guard lock(r->mutex);
        r->writes[path].push_back(std::chrono::steady_clock::now());
        r->written.notify_all();
      }
      r->run(&Recorder::after_writing);
    };
    deps.log_error = [r = recorder_](std::string_view line) {
      std::lock_guard lock(r->mutex);
      r->log.emplace_back(line);
    };
    service_ = std::make_unique<StoreService>(std::move(deps));
  }

  Json ok(std::string_view command, Json args) {
    auto answer = run_command(*service_, command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error().message;
    // A refusal is reported as a failure but yields null, so the test carries on past it.
    return answer ? *answer : Json();
  }
  std::string refusal(bridge::Service& service, std::string_view command, Json args) {
    auto answer = run_command(service, command, std::move(args));
    // The opposite of ok(): here an answer is the failure, and an empty string stands in for the
    // missing message.
    EXPECT_FALSE(answer) << command << " answered " << (answer ? answer->dump() : "");
    return answer ? std::string() : answer.error().message;
  }
  std::string refusal(std::string_view command, Json args) { return refusal(*service_, command, std::move(args)); }

  ResourceId load(std::string_view path, Json options = nullptr) {
    Json args = {{"path", path}};
    // Without options the key is left out altogether and not sent as null.
    if (!options.is_null()) args["options"] = std::move(options);
    return ok("load", std::move(args)).get<ResourceId>();
  }

  // Empties the list, so each call returns only the events since the one before, in the order they
  // were emitted.
  std::vector<std::string> take_events() {
    std::lock_guard lock(recorder_->mutex);
    std::vector<std::string> payloads;
    for (auto& [event, payload] : recorder_->events) {
      EXPECT_EQ(event, "store://change");
      payloads.push_back(std::move(payload));
    }
    recorder_->events.clear();
    return payloads;
  }
  std::size_t writes(const std::string& path) { return write_times(path).size(); }
  // Waits (bounded) until the write times of `path`, once there is one, satisfy `done`.
  template <typename Done>
  bool wait_for_writes(const std::string& path, Done done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(recorder_->mutex);
    // `done` runs with the recorder's mutex held, so it must judge by the times it is given and
    // not call helpers such as writes(), which lock the mutex again.
    return recorder_->written.wait_for(lock, timeout, [&] {
      const auto& times = recorder_->writes[path];
      return !times.empty() && done(times);
    });
  }
  std::vector<std::chrono::steady_clock::time_point> write_times(const std::string& path) {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->writes[path];
  }
  std::vector<std::string> log() {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->log;
  }

  // Declared first and therefore destroyed last, after everything that may still write into the
  // folder.
  TempFolder folder_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<FakeTimers> timers_ = std::make_shared<FakeTimers>();
  std::shared_ptr<resources::ResourceTable> table_;
  std::unique_ptr<resources::ResourcesService> resources_service_;
  std::unique_ptr<StoreService> service_;
};

}  // namespace bw::services::store::testing
