/* Runs inside the web process. Gives every frame a frozen `window.ipc` whose
 * `postMessage` is a native function: it hands the posted string to the shell
 * together with the URL of the exact frame that owns the function. WebKit's own
 * script message handlers carry no frame, so a subframe's message could not be
 * told apart from the main frame's without this.
 *
 * `postMessage(text, callback, error)` may also name the call's two callback
 * ids beside the text. They travel as fields of their own, so the shell can
 * answer a call whose text it cannot read. */
#include <webkit2/webkit-web-extension.h>

typedef struct {
  GWeakRef page;
  GWeakRef frame;
} Sender;

static void sender_free(gpointer data) {
  Sender* s = data;
  g_weak_ref_clear(&s->page);
  g_weak_ref_clear(&s->frame);
  g_free(s);
}

/* A callback id as the page gave it, or -1 when it is not a u32 (absent ids
 * arrive as NaN). */
static gint64 id_or_none(double id) {
  if (!(id >= 0 && id <= 4294967295.0) || (double)(gint64)id != id) return -1;
  return (gint64)id;
}

static void post_message(const char* message, double callback, double error, gpointer user_data) {
  Sender* s = user_data;
  if (!message) return;
  WebKitWebPage* page = g_weak_ref_get(&s->page);
  WebKitFrame* frame = g_weak_ref_get(&s->frame);
  if (page && frame) {
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* params = g_variant_new("(ssxx)", message, uri ? uri : "", id_or_none(callback),
                                     id_or_none(error));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("bw-ipc", params), NULL,
                                         NULL, NULL);
  }
  if (page) g_object_unref(page);
  if (frame) g_object_unref(frame);
}

static const char kInstall[] =
    "(function (post) {"
    "  Object.defineProperty(window, 'ipc', {"
    "    value: Object.freeze({ postMessage: function (message, callback, error) {"
    "      post(String(message), callback, error); } }),"
    "    writable: false, configurable: false, enumerable: false"
    "  });"
    "})";

static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                     WebKitFrame* frame, gpointer user_data) {
  (void)user_data;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  Sender* s = g_new0(Sender, 1);
  g_weak_ref_init(&s->page, page);
  g_weak_ref_init(&s->frame, frame);
  JSCValue* fn = jsc_value_new_function(ctx, "post", G_CALLBACK(post_message), s, sender_free,
                                        G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE);
  JSCValue* install = jsc_context_evaluate(ctx, kInstall, -1);
  JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, fn, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(install);
  g_object_unref(fn);
  /* The frame keeps the context for as long as it shows this window object
   * (a new one replaces it, the frame's end drops it). Each call of `post`
   * looks the context up again; were this the last reference, every call
   * would make and drop a fresh one, and each drop tells the engine that a
   * whole object graph was abandoned, which brought a full collection every
   * thousand calls or so. */
  g_object_set_data_full(G_OBJECT(frame), "bw-js-context", ctx, g_object_unref);
}

/* The scheme of the shell's own pages on Linux: a document there counts as the
 * shell's own, so nothing but the shell and those pages may load one. The UI
 * process refuses such navigations; this is the second line, in the process
 * that would run the page, and the only one that sees a server's redirect. */
static const char kLocalScheme[] = "bridge";

static gboolean is_local_address(const char* uri) {
  gchar* scheme = uri ? g_uri_parse_scheme(uri) : NULL;
  gboolean local = scheme && g_ascii_strcasecmp(scheme, kLocalScheme) == 0;
  g_free(scheme);
  return local;
}

/* Every load of the page passes here, a frame's document and each redirect of
 * it included (with the answer that redirected); TRUE cancels the request. A
 * server's redirect to a local address is always refused. Otherwise a local
 * address loads only while the window shows a local document: the shell's own
 * loads and a local page's navigation of the window have put the local
 * address there by the time its request goes out, and a local page may frame
 * and fetch its own origin. A page whose window is remote loads nothing local,
 * in no frame. */
static gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                                WebKitURIResponse* redirected_response, gpointer user_data) {
  (void)user_data;
  if (!is_local_address(webkit_uri_request_get_uri(request))) return FALSE;
  if (redirected_response) return TRUE;
  return !is_local_address(webkit_web_page_get_uri(page));
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer user_data) {
  (void)extension;
  (void)user_data;
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
