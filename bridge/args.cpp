#include "bridge/args.hpp"

#include <fmt/format.h>

namespace bw::bridge {

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

Result<const Json*> Args::optional_value(std::string_view key) const {
  const Json* obj = std::get_if<Json>(&body_);
  if (!obj) {
    return std::unexpected(invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  // A JSON body that is not an object holds no arguments: with a body of 5, an optional key reads
  // as absent, while required_value refuses it as missing.
  if (!obj->is_object()) return static_cast<const Json*>(nullptr);
  auto it = obj->find(key);
  if (it == obj->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<const Json*> Args::required_value(std::string_view key) const {
  const Json* obj = std::get_if<Json>(&body_);
  if (!obj) return optional_value(key);  // the bytes-payload refusal
  // A present null is a value like any other here: the reader's type check
  // refuses it with its own text ("invalid type: null, expected ..."). Only an
  // optional argument reads null as absent.
  if (obj->is_object()) {
    if (auto it = obj->find(key); it != obj->end()) return &*it;
  }
  return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
}
}  // namespace bw::bridge
