#pragma once
// Which handler serves a request to one of the shell's custom schemes: the
// handler of the web view that made it while that web view is there, and the
// scheme's own answer for requests that arrive after its handlers are gone (a
// web view's requests may outlive its handlers by a turn of the loop).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheme.hpp"

namespace bw::platform {

struct SchemeRegistration {
  std::string scheme;
  SchemeHandler handler;
  // Answers the scheme's requests once the web view's handlers are gone. It is
  // kept for the rest of the run, so it holds nothing of the web view. When
  // absent, such a request gets a plain 500.
  SchemeHandler when_gone;
};

// UI thread only. `View` is whatever identifies a web view to the backend.
class SchemeRoutes {
 public:
  using View = const void*;

  void add(View view, const std::vector<SchemeRegistration>& schemes);
  void remove(View view);
  // The handler for a `scheme` request of `view`; never empty.
  [[nodiscard]] SchemeHandler find(std::string_view scheme, View view) const;

 private:
  std::map<std::string, std::map<View, SchemeHandler>, std::less<>> handlers_;
  std::map<std::string, SchemeHandler, std::less<>> when_gone_;
};

}  // namespace bw::platform
