// The web-process side of the page bridge. Every frame's window gets a
// hidden `__morvaNative` object whose `call` carries a command to the window
// shell together with what the engine itself knows about the caller: the
// frame's URL at call time and whether it is the top frame. The shell's
// bridge script takes the object away from the top frame's page code and
// wraps it; sub-frames never get that script, and any call they make is
// marked as a sub-frame's and refused by the shell. Events from the shell go
// to the listener that the top frame's bridge registered.
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kListenerKey = "morva-event-listener";

struct FrameHook {
  GWeakRef frame;
  guint64 page_id;
  WebKitWebExtension* extension;
};

void free_hook(gpointer data) {
  auto* hook = static_cast<FrameHook*>(data);
  g_weak_ref_clear(&hook->frame);
  g_free(hook);
}

struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(JSCValue* fn, const char* text) {
  JSCValue* r = jsc_value_function_call(fn, G_TYPE_STRING, text, G_TYPE_NONE);
  if (r) g_object_unref(r);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    settle(pending->reject, error ? error->message : "The window shell gave no answer.");
    if (error) g_error_free(error);
  } else {
    GVariant* params = webkit_user_message_get_parameters(reply);
    const char* text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
    settle(g_strcmp0(webkit_user_message_get_name(reply), "ok") == 0 ? pending->resolve : pending->reject, text);
    g_object_unref(reply);
  }
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  g_free(pending);
}

// call(command, argsJson, resolve, reject): resolve gets the result as JSON
// text, reject the error text.
void native_call(const char* command, const char* args_json, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* hook = static_cast<FrameHook*>(data);
  if (!JSC_IS_VALUE(resolve) || !JSC_IS_VALUE(reject) || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&hook->frame));
  WebKitWebPage* page = webkit_web_extension_get_page(hook->extension, hook->page_id);
  if (!frame || !page || !command) {
    settle(reject, "This page can no longer reach Morva Timer.");
    if (frame) g_object_unref(frame);
    return;
  }
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* params = g_variant_new("(smssb)", command, args_json, uri ? uri : "", webkit_frame_is_main_frame(frame));
  g_object_unref(frame);
  auto* pending = g_new0(Pending, 1);
  pending->resolve = JSC_VALUE(g_object_ref(resolve));
  pending->reject = JSC_VALUE(g_object_ref(reject));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("morva-call", params), nullptr, on_reply, pending);
}

// onEvent(fn): the top frame's bridge names the one function that receives
// every event (name, payload JSON text). Sub-frames cannot take it.
void native_on_event(JSCValue* fn, gpointer data) {
  auto* hook = static_cast<FrameHook*>(data);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&hook->frame));
  WebKitWebPage* page = webkit_web_extension_get_page(hook->extension, hook->page_id);
  if (frame && page && webkit_frame_is_main_frame(frame) && JSC_IS_VALUE(fn) && jsc_value_is_function(fn)) {
    g_object_set_data_full(G_OBJECT(page), kListenerKey, g_object_ref(fn), g_object_unref);
  }
  if (frame) g_object_unref(frame);
}

FrameHook* new_hook(WebKitFrame* frame, WebKitWebPage* page, WebKitWebExtension* extension) {
  auto* hook = g_new0(FrameHook, 1);
  g_weak_ref_init(&hook->frame, frame);
  hook->page_id = webkit_web_page_get_id(page);
  hook->extension = extension;
  return hook;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  auto* extension = static_cast<WebKitWebExtension*>(data);
  // A new document in the top frame: the old one's listener is gone with it.
  if (webkit_frame_is_main_frame(frame)) g_object_set_data(G_OBJECT(page), kListenerKey, nullptr);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* native = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* call = jsc_value_new_function(context, "call", G_CALLBACK(native_call), new_hook(frame, page, extension),
                                          free_hook, G_TYPE_NONE, 4, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE,
                                          JSC_TYPE_VALUE);
  JSCValue* on_event = jsc_value_new_function(context, "onEvent", G_CALLBACK(native_on_event),
                                              new_hook(frame, page, extension), free_hook, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  jsc_value_object_set_property(native, "call", call);
  jsc_value_object_set_property(native, "onEvent", on_event);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__morvaNative", JSC_VALUE_PROPERTY_CONFIGURABLE, native);
  g_object_unref(global);
  g_object_unref(on_event);
  g_object_unref(call);
  g_object_unref(native);
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "morva-event") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  auto* listener = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(page), kListenerKey));
  if (listener && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    const char* event = nullptr;
    const char* payload = nullptr;
    g_variant_get(params, "(&s&s)", &event, &payload);
    JSCValue* r = jsc_value_function_call(listener, G_TYPE_STRING, event, G_TYPE_STRING, payload, G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   extension);
}
