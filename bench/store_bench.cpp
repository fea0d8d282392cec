// The key-value store: operations per second on a large store, load and save of
// a 10 MB store next to the floor of the same work done with the JSON library
// directly, and the number of writes that a burst of changes causes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "services/resources/resource_table.hpp"
#include "services/store/store_file.hpp"
#include "services/store/store_service.hpp"

namespace {

using namespace bw;
using namespace std::chrono_literals;

// A scratch folder for the run's files.
const std::string& folder() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bw-store-bench-XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()));
  }();
  return path;
}

struct Harness {
  std::shared_ptr<services::resources::ResourceTable> table = std::make_shared<services::resources::ResourceTable>();
  std::mutex mutex;
  std::condition_variable written;
  int writes = 0;
  std::unique_ptr<services::store::StoreService> service;

  Harness() {
    services::store::StoreService::Deps deps;
    deps.resources = table;
    deps.resolve_path = [](std::string_view p) -> Result<std::string> { return folder() + "/" + std::string(p); };
    // Events are built in full and dropped, as an emitter with no listener would.
    deps.emit = [](std::string_view, std::string_view payload) -> Result<void> {
      benchmark::DoNotOptimize(payload.data());
      return {};
    };
    deps.on_write = [this](const std::string&) {
      std::lock_guard lock(mutex);
      ++writes;
      written.notify_all();
    };
    service = std::make_unique<services::store::StoreService>(std::move(deps));
  }

  std::shared_ptr<services::store::Store> open(const std::string& name, services::store::AutoSave auto_save) {
    services::store::LoadOptions options;
    options.auto_save = auto_save;
    return *service->store(*service->load(name, options));
  }
};

std::string key_name(int i) { return "key-" + std::to_string(i); }

// About 10 MB of file text: 36,000 keys of small records.
Json ten_megabytes() {
  Json cache = Json::object();
  std::mt19937 random(1);
  for (int i = 0; i < 36000; ++i) {
    cache[key_name(i)] = {{"name", "item number " + std::to_string(i) + " with a longer description text"},
                          {"score", std::uniform_real_distribution<double>(0, 1000)(random)},
                          {"count", static_cast<int>(random() % 100000)},
                          {"tags", {"alpha", "beta", "gamma", "delta"}},
                          {"active", i % 2 == 0},
                          {"ratio", 1.0 / (i + 1)},
                          {"note", nullptr}};
  }
  return cache;
}

void fill(services::store::Store& store, int keys) {
  for (int i = 0; i < keys; ++i) store.set(key_name(i), i);
}

void BM_SetOn100kKeys(benchmark::State& state) {
  Harness h;
  auto s = h.open("set.json", std::nullopt);
  fill(*s, 100000);
  std::mt19937 random(2);
  for (auto _ : state) s->set(key_name(static_cast<int>(random() % 100000)), 42);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetOn100kKeys);

void BM_GetOn100kKeys(benchmark::State& state) {
  Harness h;
  auto s = h.open("get.json", std::nullopt);
  fill(*s, 100000);
  std::mt19937 random(3);
  for (auto _ : state) benchmark::DoNotOptimize(s->get(key_name(static_cast<int>(random() % 100000))));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetOn100kKeys);

const std::string& big_file() {
  static const std::string path = [] {
    std::string p = folder() + "/big.json";
    (void)services::store::replace_file(p, *services::store::serialize_store(ten_megabytes()));
    return p;
  }();
  return path;
}

void BM_Load10MB(benchmark::State& state) {
  Harness h;
  const std::string name = std::filesystem::path(big_file()).filename();
  for (auto _ : state) {
    auto rid = h.service->load(name, {});
    state.PauseTiming();
    (void)h.table->close(*rid);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(big_file())));
}
BENCHMARK(BM_Load10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a load: read the file and parse it with the JSON library. As in
// BM_Load10MB, freeing the parsed value is not timed.
void BM_Load10MBFloor(benchmark::State& state) {
  for (auto _ : state) {
    auto text = services::store::read_file(big_file());
    Json parsed = Json::parse(*text);
    state.PauseTiming();
    parsed = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(big_file())));
}
BENCHMARK(BM_Load10MBFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save10MB(benchmark::State& state) {
  Harness h;
  auto s = h.open("save.json", std::nullopt);
  const Json content = ten_megabytes();
  for (const auto& [key, value] : content.items()) s->set(key, value);
  for (auto _ : state) {
    if (auto saved = s->save(); !saved) state.SkipWithError(saved.error().message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(folder() + "/save.json")));
}
BENCHMARK(BM_Save10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a save: the library's own two-space dump, one write, one fsync.
void BM_Save10MBFloor(benchmark::State& state) {
  const Json cache = ten_megabytes();
  const std::string path = folder() + "/floor.json";
  for (auto _ : state) {
    std::string text = cache.dump(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_Save10MBFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes caused by a burst of 100 changes with the default 100 ms delay, with
// no gap and with 5 ms gaps between changes.
void BM_WritesPerBurstOf100(benchmark::State& state) {
  const auto gap = std::chrono::milliseconds(state.range(0));
  Harness h;
  auto s = h.open("burst.json", services::store::kDefaultAutoSaveDelay);
  int total = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(h.mutex);
      h.writes = 0;
    }
    for (int i = 0; i < 100; ++i) {
      if (i && gap.count()) std::this_thread::sleep_for(gap);
      s->set("k", i);
    }
    std::unique_lock lock(h.mutex);
    h.written.wait_for(lock, 10s, [&] { return h.writes > 0 && !s->save_pending(); });
    total += h.writes;
  }
  state.counters["writes_per_burst"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WritesPerBurstOf100)->Arg(0)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
