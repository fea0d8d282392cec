#pragma once
// Reading a command's named arguments from its JSON object body, with the refusal
// texts every command shares: "invalid args `key` for command `cmd`: reason".
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/call.hpp"

namespace bw::bridge {

class Args {
 public:
  explicit Args(Call& call) : command_(call.command), body_(call.body), call_(&call) {}
  explicit Args(const Call& call) : command_(call.command), body_(call.body) {}
  Args(std::string_view command, const Body& body) : command_(command), body_(body) {}

  // The whole call: its web view, grants and headers, and the body itself for a
  // command that takes it over (an echo moves its bytes). Only for Args made from
  // a mutable call, as every table body's is.
  [[nodiscard]] Call& call() const { return *call_; }
  [[nodiscard]] std::string_view command() const { return command_; }

  // The JSON value under `key` (which may be null); absent fails with "missing
  // required key".
  [[nodiscard]] Result<const Json*> required_value(std::string_view key) const;
  // The JSON value under `key`, or nullptr when absent or null.
  [[nodiscard]] Result<const Json*> optional_value(std::string_view key) const;

  template <typename T>
  [[nodiscard]] Result<T> required(std::string_view key) const {
    auto v = BW_TRY(required_value(key));
    return convert<T>(key, *v);
  }

  template <typename T>
  [[nodiscard]] Result<std::optional<T>> optional(std::string_view key) const {
    auto v = BW_TRY(optional_value(key));
    if (v == nullptr) return std::optional<T>{};
    auto c = BW_TRY(convert<T>(key, *v));
    return std::optional<T>(std::move(c));
  }

  // The refusal text for argument `key` with a command-specific reason.
  [[nodiscard]] Error invalid(std::string_view key, std::string_view reason) const;

 private:
  template <typename T>
  Result<T> convert(std::string_view key, const Json& v) const {
    if constexpr (JsonInteger<T>) {
      auto n = decode_json_integer<T>(v);
      if (!n) return std::unexpected(invalid(key, n.error().message));
      return *n;
    } else {
      try {
        return v.get<T>();
      } catch (const std::exception& e) {
        return std::unexpected(invalid(key, type_message<T>(v, e)));
      }
    }
  }
  template <typename T>
  static std::string type_message(const Json& v, const std::exception& e);

  std::string_view command_;
  const Body& body_;
  Call* call_ = nullptr;
};

using bw::json_type_message;

template <typename T>
std::string Args::type_message(const Json& v, const std::exception& e) {
  if constexpr (std::is_same_v<T, std::string>) return json_type_message(v, "a string");
  else if constexpr (std::is_same_v<T, bool>) return json_type_message(v, "a boolean");
  else if constexpr (std::is_floating_point_v<T>) return json_type_message(v, "a number");
  else return json_message(e);
}

}  // namespace bw::bridge
