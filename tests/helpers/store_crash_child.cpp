// Saves one large store over and over, switching between two contents, until it
// is killed. Used by the store's crash-safety test:
//   store_crash_child <store file> <folder for the two expected contents>
// It writes the two complete file texts to "<folder>/a.json" and "<folder>/b.json",
// prints "ready <microseconds the first save took>" once that save is on disk,
// then keeps saving.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "services/resources/resource_table.hpp"
#include "services/store/store_file.hpp"
#include "services/store/store_service.hpp"

namespace {

constexpr int kKeys = 64;
constexpr std::size_t kValueBytes = 16 * 1024;

bw::Json content(char letter) {
  bw::Json cache = bw::Json::object();
  for (int i = 0; i < kKeys; ++i) cache["k" + std::to_string(i)] = std::string(kValueBytes, letter);
  cache["variant"] = std::string(1, letter);
  return cache;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_crash_child <store file> <expected folder>\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string expected = argv[2];
  const bw::Json contents[2] = {content('a'), content('b')};
  for (int i = 0; i < 2; ++i) {
    auto text = bw::services::store::serialize_store(contents[i]);
    if (!text) return 1;
    std::ofstream(expected + (i ? "/b.json" : "/a.json"), std::ios::binary) << *text;
  }

  bw::services::store::StoreService::Deps deps;
  deps.resources = std::make_shared<bw::services::resources::ResourceTable>();
  deps.resolve_path = [](std::string_view p) -> bw::Result<std::string> { return std::string(p); };
  bw::services::store::StoreService service(std::move(deps));
  bw::services::store::LoadOptions options;
  options.auto_save = std::nullopt;
  auto rid = service.load(path, options);
  if (!rid) return 1;
  auto store = *service.store(*rid);

  for (unsigned round = 0;; ++round) {
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [key, value] : contents[round % 2].items()) store->set(key, value);
    if (auto saved = store->save(); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
      return 1;
    }
    if (round == 0) {
      const auto took = std::chrono::steady_clock::now() - started;
      std::printf("ready %lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
      std::fflush(stdout);
    }
  }
}
