// Runs inside WebKit's web process: gives the program's pages a function that copies a large
// request body once into a sealed memory file and hands that to the shell, which then takes the
// body from the file instead of from the custom-scheme request.
#include "shell/web_extension/shared_bodies.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/eintr.h"
#include "shell/raw_answer_message.h"
#include "shell/sealed_memory.h"
#include "shell/shared_body_message.h"

namespace {

WebKitWebExtension* the_extension = nullptr;

// Calls the page's done(id) with the shell's id, or done(null) when the shell refused.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const char* id = nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) g_variant_get(parameters, "(&s)", &id);
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* argument = id && *id ? jsc_value_new_string(context, id) : jsc_value_new_null(context);
  JSCValue* returned = jsc_value_function_call(done, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  if (returned) g_object_unref(returned);
  jsc_context_clear_exception(context);
  g_object_unref(argument);
  if (reply) g_object_unref(reply);
  g_object_unref(done);
}

// __VELMORA_SHARE_BODY__(bytes, done): false when the body cannot go this way, so the page
// sends it in the request as before.
gboolean share_body(JSCValue* bytes, JSCValue* done, gpointer data) {
  const guint64 page_id = *static_cast<const guint64*>(data);
  WebKitWebPage* page = the_extension ? webkit_web_extension_get_page(the_extension, page_id) : nullptr;
  const char* uri = page ? webkit_web_page_get_uri(page) : nullptr;
  const char* prefix = velmora::shell::raw_answer_page_prefix;
  if (!uri || std::strncmp(uri, prefix, std::strlen(prefix)) != 0 || !jsc_value_is_function(done)) return FALSE;
  const char* start = nullptr;
  gsize size = 0;
  if (jsc_value_is_typed_array(bytes) && jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8) {
    start = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, nullptr));
    size = jsc_value_typed_array_get_size(bytes);
  } else if (jsc_value_is_array_buffer(bytes)) {
    start = static_cast<const char*>(jsc_value_array_buffer_get_data(bytes, &size));
  }
  if (!start || size == 0 || size > velmora::shell::shared_body_maximum) return FALSE;
  int fd = velmora::shell::sealed_memory_file("velmora-request-body", start, size);
  if (fd < 0) return FALSE;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // the list owns the descriptor now
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(velmora::shell::shared_body_message_name, nullptr, fds);
  g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
  return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* page_id = g_new(guint64, 1);
  *page_id = webkit_web_page_get_id(page);
  JSCValue* function = jsc_value_new_function(context, velmora::shell::shared_body_function, G_CALLBACK(share_body),
                                              page_id, g_free, G_TYPE_BOOLEAN, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, velmora::shell::shared_body_function, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

void install_shared_bodies(WebKitWebExtension* extension) {
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
