/*
 * Looks up scheme handlers in two steps, first by scheme and web view, then by the scheme's
 * fallback, which removing a view leaves in place.
 */
#include "platform/scheme_routes.hpp"

namespace bw::platform {

void SchemeRoutes::add(View view, const std::vector<SchemeRegistration>& schemes) {
  for (const SchemeRegistration& s : schemes) {
    // Adding the same scheme again for a view replaces its handler.
    handlers_[s.scheme][view] = s.handler;
    if (s.when_gone) when_gone_[s.scheme] = s.when_gone;
  }
}

void SchemeRoutes::remove(View view) {
  for (auto& [scheme, handlers] : handlers_) handlers.erase(view);
}

SchemeHandler SchemeRoutes::find(std::string_view scheme, View view) const {
  if (auto s = handlers_.find(scheme); s != handlers_.end()) {
    // Returned as a copy, so it stays callable if the view is removed meanwhile.
    if (auto h = s->second.find(view); h != s->second.end()) return h->second;
  }
  if (auto g = when_gone_.find(scheme); g != when_gone_.end()) return g->second;
  return [](SchemeRequest, SchemeRespond respond) {
    const std::string_view text = "no handler for this web view";
    respond(SchemeResponse{500, "text/plain", {}, Bytes(text.begin(), text.end())});
  };
}

}  // namespace bw::platform
