#pragma once
// Running path commands without a router or a web view: a folder source with
// fixed answers, and the command runner of the bridge tests.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "bridge/call.hpp"
#include "tests/unit/bridge/fakes.hpp"
#include "platform/folders.hpp"
#include "services/path/path_service.hpp"

namespace bw::services::path::testing {

inline constexpr std::string_view kIdentifier = "com.kestrune.brindlewax";

class FakeFolders final : public platform::FolderSource {
 public:
  FakeFolders(std::map<BaseDirectory, std::string> folders, Result<std::string> cwd)
      : folders_(std::move(folders)), cwd_(std::move(cwd)) {}

  Result<std::string> base_folder(BaseDirectory dir) const override {
    auto it = folders_.find(dir);
    if (it == folders_.end()) return fail("no such folder here");
    return it->second;
  }
  Result<std::string> current_dir() const override { return cwd_; }

 private:
  std::map<BaseDirectory, std::string> folders_;
  Result<std::string> cwd_;
};

// What a page would receive: a JSON result or an error value.
struct Outcome {
  std::optional<Json> value;
  std::optional<Json> error;

  static Outcome ok(Json v) { return {std::move(v), std::nullopt}; }
  static Outcome err(std::string text) { return {std::nullopt, Json(std::move(text))}; }
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.value ? "ok " + o.value->dump() : o.error ? "error " + o.error->dump() : "no answer");
}

// Runs `command` through the service's command table, as the router would.
inline Outcome run(bridge::Service& service, std::string_view command, bridge::Body body) {
  bridge::Response response = bridge::testing::run_command(service, command, std::move(body));
  switch (response.kind) {
    case bridge::Response::Kind::Json: return Outcome::ok(Json::parse(response.json_text));
    case bridge::Response::Kind::Error: return {std::nullopt, response.error};
    case bridge::Response::Kind::Bytes: ADD_FAILURE() << "unexpected bytes"; return {};
  }
  return {};
}

struct Case {
  std::string_view command;
  Json args;
  Outcome expected;
};

inline void run_table(bridge::Service& service, std::span<const Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(run(service, c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
}

}  // namespace bw::services::path::testing
