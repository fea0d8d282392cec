#pragma once
// Text placed inside XML or HTML markup, so that it reads as the text it is.
#include <string>
#include <string_view>

namespace bw {

// `&`, `<`, `>`, `'` and `"` as entities: safe in element content and in
// attribute values.
[[nodiscard]] std::string xml_escape(std::string_view text);

// `&`, `<` and `>` only: safe in element content, for readers that may know no
// other entity (a desktop notification server's body markup).
[[nodiscard]] std::string xml_escape_content(std::string_view text);

}  // namespace bw
