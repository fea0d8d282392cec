#pragma once
// Reading a command's named arguments from its JSON object body, with the refusal
// texts every command shares: "invalid args `key` for command `cmd`: reason".
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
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
    // The JSON library converts numbers without range checks (4294967296 would
    // read as 0 and 1.5 as 1), so integers are checked here.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (!integer_fits<T>(v)) return std::unexpected(invalid(key, type_message<T>(v, std::runtime_error(""))));
    }
    try {
      return v.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(invalid(key, type_message<T>(v, e)));
    }
  }
  template <typename T>
  static std::string type_message(const Json& v, const std::exception& e);

  template <typename T>
  static bool integer_fits(const Json& v) {
    if (v.is_number_unsigned()) {
      return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
      } else {
        return n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max();
      }
    }
    return false;
  }

  std::string_view command_;
  const Body& body_;
  Call* call_ = nullptr;
};

// The JSON reader's type message: "invalid type: <found>, expected <wanted>".
std::string json_type_message(const Json& found, std::string_view expected);

template <typename T>
std::string Args::type_message(const Json& v, const std::exception& e) {
  if constexpr (std::is_same_v<T, std::string>) return json_type_message(v, "a string");
  else if constexpr (std::is_same_v<T, bool>) return json_type_message(v, "a boolean");
  else if constexpr (std::is_integral_v<T>) {
    const std::string type = (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    if (v.is_number_integer() || v.is_number_unsigned())
      return "invalid value: integer `" + v.dump() + "`, expected " + type;
    return json_type_message(v, type);
  } else if constexpr (std::is_floating_point_v<T>) return json_type_message(v, "a number");
  else return json_message(e);
}

}  // namespace bw::bridge
