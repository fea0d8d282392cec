#include "platform/gtk/scheme_gtk.hpp"

#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ui.hpp"

namespace bw::platform {

SchemeRoutes& scheme_routes() {
  static auto& routes = *new SchemeRoutes;
  return routes;
}

namespace {

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name;
  const char* value;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.push_back({name, value});
  return out;
}

Bytes request_body(WebKitURISchemeRequest* request) {
  Bytes out;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return out;
  std::uint8_t chunk[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return out;
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse r) {
  auto* bytes = new Bytes(std::move(r.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()),
      [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "bw-bytes", bytes,
                         [](gpointer p) { delete static_cast<Bytes*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
  }
  for (const Header& h : r.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name) {
  SchemeHandler handler = scheme_routes().find(static_cast<const char*>(scheme_name),
                                               webkit_uri_scheme_request_get_web_view(request));
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  req.uri = webkit_uri_scheme_request_get_uri(request);
  req.path = webkit_uri_scheme_request_get_path(request);
  req.headers = request_headers(request);
  req.body = request_body(request);
  g_object_ref(request);
  // The request is finished at most once, on the UI thread: at once when the
  // answer is already there, else through the loop.
  auto respond = [request](SchemeResponse r) {
    auto finish = [request, r = std::move(r)]() mutable {
      finish_request(request, std::move(r));
      g_object_unref(request);
    };
    if (on_ui_thread()) {
      finish();
    } else {
      post_to_ui(std::move(finish));
    }
  };
  handler(std::move(req), std::move(respond));
}

}  // namespace

void register_schemes(WebKitWebContext* context, const std::vector<SchemeRegistration>& schemes) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const SchemeRegistration& s : schemes) {
    webkit_web_context_register_uri_scheme(context, s.scheme.c_str(), &on_scheme_request,
                                           g_strdup(s.scheme.c_str()), &g_free);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.scheme.c_str());
  }
}

}  // namespace bw::platform
