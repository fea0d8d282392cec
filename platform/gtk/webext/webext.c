/* Runs inside the web process. Each document (the window object a frame shows)
 * gets a frozen `window.ipc` whose `postMessage` is a native function bound to
 * that document, and a token that names the document to the shell.
 *
 * - A call says which document made it and that document's own origin, read
 *   when its window object was made, before any of its scripts ran; a function
 *   kept from a document that its frame no longer shows calls nothing (the shell
 *   is told, without anything the page gave).
 * - The shell's statements for a document (answers, channel data) are sent here
 *   with its token and origin and run only in that document, while its frame
 *   still shows it; otherwise they are dropped.
 *
 * - A page whose window shows a remote document loads nothing of the shell's
 *   own origin, in no frame, and no server's redirect leads there.
 *
 * `postMessage(text, callback, error)` may also name the call's two callback ids
 * beside the text. They travel as fields of their own, so the shell can answer a
 * call whose text it cannot read. Only a string is taken as the text; nothing of
 * the page (no `toString`, no global) runs on the way. */
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include "install_js.h"

typedef struct {
  gint refs;
  gchar token[33]; /* 16 random bytes in hex */
  gchar* origin;   /* the document's serialised origin ("null" when opaque) */
  gboolean current;
  GWeakRef page;
  GWeakRef frame;
  GWeakRef context; /* the document's script context, which its frame holds */
} Document;

/* Documents by token, while their frames show them. */
static GHashTable* g_documents;

static Document* document_ref(Document* d) {
  g_atomic_int_inc(&d->refs);
  return d;
}

static void document_unref(gpointer data) {
  Document* d = data;
  if (!g_atomic_int_dec_and_test(&d->refs)) return;
  g_weak_ref_clear(&d->page);
  g_weak_ref_clear(&d->frame);
  g_weak_ref_clear(&d->context);
  g_free(d->origin);
  g_free(d);
}

/* The frame shows another document now, or has gone. */
static void document_retire(gpointer data) {
  Document* d = data;
  d->current = FALSE;
  g_hash_table_remove(g_documents, d->token);
  document_unref(d);
}

static void make_token(gchar out[33]) {
  guint8 bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) g_error("the random source is unavailable");
    got += (size_t)n;
  }
  for (size_t i = 0; i < sizeof bytes; ++i) g_snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

/* Whether the document's frame still shows it. A frame announces a new window
 * object only once script first touches the new document, so the flag alone is
 * not enough: the frame's script context now is asked for (which makes it, and
 * so retires the earlier document, if it was not made yet) and compared. */
static gboolean document_is_current(Document* d) {
  if (!d->current) return FALSE;
  WebKitFrame* frame = g_weak_ref_get(&d->frame);
  JSCContext* mine = g_weak_ref_get(&d->context);
  gboolean current = FALSE;
  if (frame && mine) {
    JSCContext* now = webkit_frame_get_js_context(frame);
    current = now == mine && d->current;
    g_object_unref(now);
  }
  if (mine) g_object_unref(mine);
  if (frame) g_object_unref(frame);
  return current;
}

/* A callback id as the page gave it, or -1 when it is not a u32 (absent ids
 * arrive as NaN). */
static gint64 id_or_none(double id) {
  if (!(id >= 0 && id <= 4294967295.0) || (double)(gint64)id != id) return -1;
  return (gint64)id;
}

static void post_message(JSCValue* message, double callback, double error, gpointer user_data) {
  Document* d = user_data;
  WebKitWebPage* page = g_weak_ref_get(&d->page);
  if (!page) return;
  WebKitUserMessage* out;
  if (!document_is_current(d)) {
    out = webkit_user_message_new("bw-stale", NULL);
  } else if (message && jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    out = webkit_user_message_new(
        "bw-ipc", g_variant_new("(sssxx)", text, d->origin, d->token, id_or_none(callback), id_or_none(error)));
    g_free(text);
  } else {
    out = NULL; /* the bridge posts strings only */
  }
  if (out) webkit_web_page_send_message_to_view(page, out, NULL, NULL, NULL);
  g_object_unref(page);
}

static gchar* document_origin(JSCContext* ctx) {
  JSCValue* origin = jsc_context_evaluate(ctx, "self.origin", -1);
  gchar* out = origin && jsc_value_is_string(origin) ? jsc_value_to_string(origin) : g_strdup("null");
  if (origin) g_object_unref(origin);
  jsc_context_clear_exception(ctx);
  return out;
}

static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                     gpointer user_data) {
  (void)world;
  (void)user_data;
  JSCContext* ctx = webkit_frame_get_js_context(frame);
  Document* d = g_new0(Document, 1);
  d->refs = 1;
  d->current = TRUE;
  make_token(d->token);
  d->origin = document_origin(ctx);
  g_weak_ref_init(&d->page, page);
  g_weak_ref_init(&d->frame, frame);
  g_weak_ref_init(&d->context, ctx);
  /* Replacing the frame's earlier document retires it. */
  g_hash_table_insert(g_documents, d->token, document_ref(d));
  g_object_set_data_full(G_OBJECT(frame), "bw-document", d, document_retire);

  JSCValue* fn = jsc_value_new_function(ctx, "postMessage", G_CALLBACK(post_message), document_ref(d),
                                        document_unref, G_TYPE_NONE, 3, JSC_TYPE_VALUE, G_TYPE_DOUBLE,
                                        G_TYPE_DOUBLE);
  JSCValue* token = jsc_value_new_string(ctx, d->token);
  JSCValue* install = jsc_context_evaluate(ctx, kInstallScript, -1);
  JSCValue* result =
      jsc_value_function_call(install, JSC_TYPE_VALUE, fn, JSC_TYPE_VALUE, token, G_TYPE_NONE);
  g_clear_object(&result);
  g_clear_object(&install);
  g_object_unref(token);
  g_object_unref(fn);
  jsc_context_clear_exception(ctx);
  /* The frame keeps the context for as long as it shows this window object (a
   * new one replaces it, the frame's end drops it). Were this the last
   * reference, every statement run in the document would make and drop a fresh
   * one, and each drop tells the engine that a whole object graph was
   * abandoned, which brought a full collection every thousand calls or so. */
  g_object_set_data_full(G_OBJECT(frame), "bw-js-context", ctx, g_object_unref);
}

/* Runs `script` in the document named by `token`, if its frame still shows it
 * and it has the origin the shell expects. */
static gboolean run_in_document(const gchar* token, const gchar* origin, const gchar* script, gsize length) {
  Document* d = g_hash_table_lookup(g_documents, token);
  if (!d || g_strcmp0(d->origin, origin) != 0 || !document_is_current(d)) return FALSE;
  JSCContext* ctx = g_weak_ref_get(&d->context);
  if (!ctx) return FALSE;
  JSCValue* result = jsc_context_evaluate(ctx, script, (gssize)length);
  g_clear_object(&result);
  jsc_context_clear_exception(ctx);
  g_object_unref(ctx);
  return TRUE;
}

static gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer user_data) {
  (void)page;
  (void)user_data;
  const gchar* name = webkit_user_message_get_name(message);
  gboolean ack = g_strcmp0(name, "bw-eval-ack") == 0;
  if (!ack && g_strcmp0(name, "bw-eval") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  gboolean ran = FALSE;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ssay)"))) {
    const gchar *token = NULL, *origin = NULL;
    GVariant* script = NULL;
    g_variant_get(params, "(&s&s@ay)", &token, &origin, &script);
    gsize length = 0;
    const gchar* text = g_variant_get_fixed_array(script, &length, 1);
    /* The script travels with its terminating zero, which the engine need not see. */
    if (length > 0 && text[length - 1] == '\0') ran = run_in_document(token, origin, text, length - 1);
    g_variant_unref(script);
  }
  if (ack) webkit_user_message_send_reply(message, webkit_user_message_new("bw-ran", g_variant_new_boolean(ran)));
  return TRUE;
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
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), NULL);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_documents = g_hash_table_new_full(g_str_hash, g_str_equal, NULL, document_unref);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
