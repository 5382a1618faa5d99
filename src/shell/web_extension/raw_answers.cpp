// Runs inside WebKit's web process: receives large raw answers from the shell as a sealed
// memory file and hands them to the page as an ArrayBuffer read straight from that file,
// instead of through the custom-scheme response and its many copies.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>

#include "platform/eintr.h"
#include "shell/raw_answer_message.h"
#include "shell/sealed_memory.h"
#include "shell/web_extension/shared_bodies.h"

namespace {

bool read_all(int fd, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = velmora::platform::retry_on_eintr(
        [&] { return pread(fd, into + done, size - done, static_cast<off_t>(done)); });
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool on_own_page(WebKitWebPage* page) {
  const char* uri = webkit_web_page_get_uri(page);
  return uri && std::strncmp(uri, velmora::shell::raw_answer_page_prefix,
                             std::strlen(velmora::shell::raw_answer_page_prefix)) == 0;
}

// Reads the file into a new ArrayBuffer of the page and calls the dispatcher's
// deliverRaw(id, buffer); false when anything fails, so the shell sends the bytes itself.
// The buffer is the engine's own allocation: it refuses buffers over outside memory in the
// web process, so one copy, straight from the file, is the least there can be.
bool deliver(WebKitFrame* frame, const char* id, int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      !velmora::shell::sealed_against_change(fd))
    return false;
  const auto size = static_cast<size_t>(info.st_size);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  JSCValue* dispatcher = jsc_context_get_value(context, "__VELMORA_IPC__");
  JSCValue* constructor = jsc_context_get_value(context, "ArrayBuffer");
  bool delivered = false;
  if (jsc_value_is_object(dispatcher) && jsc_value_object_has_property(dispatcher, "deliverRaw") &&
      jsc_value_is_constructor(constructor)) {
    JSCValue* buffer = jsc_value_constructor_call(constructor, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
    gsize buffer_size = 0;
    void* data =
        buffer && jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &buffer_size) : nullptr;
    if (data && buffer_size == size && read_all(fd, static_cast<char*>(data), size)) {
      JSCValue* result = jsc_value_object_invoke_method(dispatcher, "deliverRaw", G_TYPE_STRING, id, JSC_TYPE_VALUE,
                                                        buffer, G_TYPE_NONE);
      delivered = jsc_context_get_exception(context) == nullptr;
      if (result) g_object_unref(result);
    }
    if (buffer) g_object_unref(buffer);
  }
  jsc_context_clear_exception(context);
  g_object_unref(constructor);
  g_object_unref(dispatcher);
  g_object_unref(context);
  return delivered;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), velmora::shell::raw_answer_message_name) != 0) return FALSE;
  bool delivered = false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  // Deprecated without a replacement for reaching the main world; this program's pages are one frame.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")) && fds &&
      g_unix_fd_list_get_length(fds) == 1 && frame && on_own_page(page)) {
    const char* id = nullptr;
    g_variant_get(parameters, "(&s)", &id);
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      delivered = deliver(frame, id, fd);
      close(fd);
    }
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(velmora::shell::raw_answer_message_name, g_variant_new_boolean(delivered)));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  install_shared_bodies(extension);
}
