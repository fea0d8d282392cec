#pragma once
// The per-run secret that every bridge call must carry. Pages receive it inside
// the transport script's own function scope, so a script that the shell did not
// install cannot read it. Immutable; safe to share between threads.
#include <string>
#include <string_view>

namespace bw::bridge {

class InvokeKey {
 public:
  // Z85 text of 16 bytes from the operating system's random source: 20 characters.
  [[nodiscard]] static InvokeKey generate();
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}

  [[nodiscard]] const std::string& text() const { return text_; }
  // Exact comparison, in time that does not depend on where the texts differ.
  [[nodiscard]] bool matches(std::string_view received) const;

 private:
  std::string text_;
};

}  // namespace bw::bridge
