/* The bridge floor: the least a GTK 3 + WebKitGTK program does to carry calls
 * between a page and native code, with nothing of the shell in between.
 *
 *   floor_bridge PAGES_DIR URL
 *
 * "floor://localhost/<file>" serves files of PAGES_DIR. "echo://localhost/" is
 * the bare handler the benchmark pages call, registered like the shell's own
 * request scheme (secure, CORS-enabled) and answering with the same CORS header:
 *   POST /echo                       answers the request body unchanged and notes
 *                                    when it was called (monotonic clock, us)
 *   GET  /times                      answers those moments as a JSON array and
 *                                    forgets them
 *   GET  /blob?bytes=N               answers N bytes
 *   GET  /flood?kind=K&count=N&bytes=B
 *        answers at once, then evaluates N statements in the page: for K=json
 *        each calls window.__floorMessage(index, string) with a string whose
 *        JSON text is B bytes; for K=raw each calls window.__floorFetch(index),
 *        which fetches a blob.
 * The posted-message floor is the script message handler "echo": a page's
 * `webkit.messageHandlers.echo.postMessage(text)` is noted like a POST to /echo
 * and answered by one evaluated statement, `window.__floorReply(text)`, with the
 * text written into it as it came (the pages post JSON). With the extension
 * loaded, a page's `window.ipc.postMessage(text)` (the shell's own posting
 * path: a user message from the web process) is answered the same way.
 *
 * FLOOR_WITH, a comma-separated list, adds ingredients of the shell one at a
 * time, to find what the shell's setup costs a call (bench.py's `bisect`):
 *   ext       the shell's web-process extension (from FLOOR_EXTENSIONS)
 *   profile   a persistent website data manager and SQLite cookie storage
 *   settings  the shell's web view settings
 *   headers   the shell's reply headers on /echo (the page sends its request
 *             headers when asked to by its address)
 *   box       the web view packed in a vertical box, as the shell's window is
 * It ends when its window is closed or it is killed. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* g_pages_dir;
static WebKitWebView* g_view;
static GArray* g_echo_times; /* gint64 */
static gboolean g_reply_headers;

static gboolean with(const char* ingredient) {
  const char* list = g_getenv("FLOOR_WITH");
  if (!list) return FALSE;
  gchar** parts = g_strsplit(list, ",", -1);
  gboolean found = g_strv_contains((const gchar* const*)parts, ingredient);
  g_strfreev(parts);
  return found;
}

static void finish(WebKitURISchemeRequest* request, guint status, const char* type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, status, NULL);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  if (g_reply_headers) {
    soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Bridge-Response");
    soup_message_headers_replace(headers, "Bridge-Response", "ok");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

static GBytes* read_body(WebKitURISchemeRequest* request) {
  GByteArray* out = g_byte_array_new();
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream) {
    guint8 chunk[65536];
    gssize n;
    while ((n = g_input_stream_read(stream, chunk, sizeof chunk, NULL, NULL)) > 0) {
      g_byte_array_append(out, chunk, (guint)n);
    }
    g_object_unref(stream);
  }
  return g_byte_array_free_to_bytes(out);
}

static void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (strstr(path, "..")) {
    finish(request, 403, "text/plain", g_bytes_new_static("", 0));
    return;
  }
  char* file = g_build_filename(g_pages_dir, path, NULL);
  gchar* contents = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &contents, &size, NULL)) {
    finish(request, 404, "text/plain", g_bytes_new_static("", 0));
  } else {
    const char* type = g_str_has_suffix(file, ".js") ? "text/javascript" : "text/html";
    finish(request, 200, type, g_bytes_new_take(contents, size));
  }
  g_free(file);
}

static long query_number(const char* uri, const char* name) {
  const char* query = strchr(uri, '?');
  if (!query) return 0;
  size_t len = strlen(name);
  for (const char* p = query + 1; *p;) {
    if (strncmp(p, name, len) == 0 && p[len] == '=') return strtol(p + len + 1, NULL, 10);
    p = strchr(p, '&');
    if (!p) break;
    ++p;
  }
  return 0;
}

typedef struct {
  gboolean json;
  long count;
  long bytes;
} Flood;

static gboolean run_flood(gpointer data) {
  Flood* flood = data;
  /* Each statement carries its message index, as a real stream's would, so no
   * two statements are the same text and the page's engine cannot reuse one
   * compiled statement for the next. */
  GString* payload = g_string_new(NULL);
  if (flood->json) {
    /* The JSON text of the string is `bytes` long. */
    g_string_append_c(payload, '"');
    for (long i = 2; i < flood->bytes; ++i) g_string_append_c(payload, 'x');
    g_string_append_c(payload, '"');
  }
  const char* function = flood->json ? "window.__floorMessage" : "window.__floorFetch";
  GString* statement = g_string_sized_new(payload->len + 64);
  for (long i = 0; i < flood->count; ++i) {
    g_string_printf(statement, "%s(%ld%s%s)", function, i, flood->json ? ", " : "", payload->str);
    webkit_web_view_evaluate_javascript(g_view, statement->str, (gssize)statement->len, NULL, NULL,
                                        NULL, NULL, NULL);
  }
  g_string_free(statement, TRUE);
  g_string_free(payload, TRUE);
  g_free(flood);
  return G_SOURCE_REMOVE;
}

/* One blob per size, made once: the floor answers without copying. */
static GBytes* blob(long n) {
  static GHashTable* blobs;
  if (!blobs) blobs = g_hash_table_new_full(NULL, NULL, NULL, (GDestroyNotify)g_bytes_unref);
  GBytes* found = g_hash_table_lookup(blobs, GSIZE_TO_POINTER((gsize)n));
  if (!found) {
    guint8* bytes = g_malloc(n > 0 ? (size_t)n : 1);
    for (long i = 0; i < n; ++i) bytes[i] = (guint8)i;
    found = g_bytes_new_take(bytes, n > 0 ? (size_t)n : 0);
    g_hash_table_insert(blobs, GSIZE_TO_POINTER((gsize)n), found);
  }
  return g_bytes_ref(found);
}

static void serve_echo(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (strcmp(path, "/echo") == 0) {
    gint64 now = g_get_monotonic_time();
    g_array_append_val(g_echo_times, now);
    finish(request, 200, "application/octet-stream", read_body(request));
  } else if (strcmp(path, "/times") == 0) {
    GString* json = g_string_new("[");
    for (guint i = 0; i < g_echo_times->len; ++i) {
      g_string_append_printf(json, "%s%" G_GINT64_FORMAT, i ? "," : "",
                             g_array_index(g_echo_times, gint64, i));
    }
    g_string_append_c(json, ']');
    g_array_set_size(g_echo_times, 0);
    finish(request, 200, "application/json", g_string_free_to_bytes(json));
  } else if (strcmp(path, "/blob") == 0) {
    finish(request, 200, "application/octet-stream", blob(query_number(uri, "bytes")));
  } else if (strcmp(path, "/flood") == 0) {
    Flood* flood = g_new0(Flood, 1);
    flood->json = strstr(uri, "kind=json") != NULL;
    flood->count = query_number(uri, "count");
    flood->bytes = query_number(uri, "bytes");
    finish(request, 200, "text/plain", g_bytes_new_static("ok", 2));
    g_idle_add(run_flood, flood);
  } else {
    finish(request, 404, "text/plain", g_bytes_new_static("", 0));
  }
}

static void reply_posted(const char* text) {
  gint64 now = g_get_monotonic_time();
  g_array_append_val(g_echo_times, now);
  GString* statement = g_string_sized_new(strlen(text) + 32);
  g_string_append(statement, "window.__floorReply(");
  g_string_append(statement, text);
  g_string_append_c(statement, ')');
  webkit_web_view_evaluate_javascript(g_view, statement->str, (gssize)statement->len, NULL, NULL,
                                      NULL, NULL, NULL);
  g_string_free(statement, TRUE);
}

static void on_posted(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                      gpointer data) {
  (void)content;
  (void)data;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  reply_posted(text);
  g_free(text);
}

/* The extension's message: the posted text, the sending frame's URL and the
 * two callback ids beside them (unused here). */
static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  (void)view;
  (void)data;
  if (g_strcmp0(webkit_user_message_get_name(message), "bw-ipc") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssxx)"))) return TRUE;
  const char* text = NULL;
  const char* url = NULL;
  gint64 callback = -1, error = -1;
  g_variant_get(params, "(&s&sxx)", &text, &url, &callback, &error);
  reply_posted(text);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s PAGES_DIR URL\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  g_pages_dir = argv[1];
  g_echo_times = g_array_new(FALSE, FALSE, sizeof(gint64));
  g_reply_headers = with("headers");
  WebKitWebContext* context = webkit_web_context_get_default();
  if (with("profile")) {
    char* data_dir = g_build_filename(g_get_user_data_dir(), "floor-profile", NULL);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), "floor-profile", NULL);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, NULL));
    g_object_unref(data);
    char* cookies = g_build_filename(data_dir, "cookies.sqlite", NULL);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    g_free(data_dir);
    g_free(cache_dir);
  }
  /* The shell's web processes run in WebKit's sandbox; so do the floor's, unless
   * FLOOR_SANDBOX is other than 1. */
  if (g_strcmp0(g_getenv("FLOOR_SANDBOX"), "1") == 0) webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (with("ext") && g_getenv("FLOOR_EXTENSIONS")) {
    webkit_web_context_set_web_extensions_directory(context, g_getenv("FLOOR_EXTENSIONS"));
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "floor", serve_page, NULL, NULL);
  webkit_web_context_register_uri_scheme(context, "echo", serve_echo, NULL, NULL);
  for (const char* const* s = (const char* const[]){"floor", "echo", NULL}; *s; ++s) {
    webkit_security_manager_register_uri_scheme_as_secure(security, *s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, *s);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 770);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_posted), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  WebKitSettings* settings = with("settings")
      ? webkit_settings_new_with_settings("enable-developer-extras", FALSE,
                                          "media-playback-requires-user-gesture", FALSE,
                                          "javascript-can-open-windows-automatically", FALSE,
                                          "enable-javascript", TRUE, NULL)
      : webkit_settings_new();
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, "settings", settings, NULL));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(g_view, "user-message-received", G_CALLBACK(on_user_message), NULL);
  if (with("box")) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(g_view), TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  }
  webkit_web_view_load_uri(g_view, argv[2]);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
