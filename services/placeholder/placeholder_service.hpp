#pragma once
// A plug-in service that has a name and a place in the service order but no
// commands or page script yet.
#include <string>

#include "bridge/service.hpp"

namespace bw::services::placeholder {

class PlaceholderService final : public bridge::Service {
 public:
  explicit PlaceholderService(std::string name);
  std::string_view name() const override { return name_; }
  std::span<const bridge::Command> commands() const override { return {}; }

 private:
  std::string name_;
};

}  // namespace bw::services::placeholder
