/*
 * Puts a large answer into a sealed memory file and, on the main loop, offers it to the web view's
 * page in a user message carrying the descriptor. An Offer owns the descriptor, the id and the
 * done callback until one of two endings. In on_reply, a page that took the buffer makes done
 * receive the id. In fall_back, the bytes are read back from the file and done receives them. Each
 * ending calls done once, closes the descriptor and deletes the offer.
 */
#include "shell/shared_raw_answer.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "shell/main_loop_job.h"
#include "shell/random_id.h"
#include "shell/raw_answer_message.h"
#include "shell/sealed_memory.h"

namespace velmora::shell {
namespace {

std::string read_back(int fd) {
  // The size comes from seeking to the end, and the read starts at offset 0; a short read trims
  // the string, and a failed read empties it.
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  const ssize_t done = platform::read_full_at(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(done < 0 ? 0 : static_cast<size_t>(done));
  return bytes;
}

struct Offer {
  int fd = -1;
  std::string id;
  std::function<void(SharedRawAnswer)> done;
};

// Ends an offer the page did not take: the bytes go back into the response.
void fall_back(Offer* offer) {
  offer->done({{}, read_back(offer->fd)});
  close(offer->fd);
  delete offer;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  GVariant* taken = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  // Only a boolean true counts as taken. A missing reply, a send error or a reply of any other
  // type falls back to the response.
  const bool delivered = taken && g_variant_is_of_type(taken, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(taken);
  if (reply) g_object_unref(reply);
  if (!delivered) {
    fall_back(offer);
    return;
  }
  offer->done({offer->id, {}});
  close(offer->fd);
  delete offer;
}

void offer_to_page(WebKitURISchemeRequest* request, Offer* offer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // Pages outside the program's own origin never receive the descriptor.
  if (!uri || !g_str_has_prefix(uri, raw_answer_page_prefix)) {
    fall_back(offer);
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  const bool added = g_unix_fd_list_append(fds, offer->fd, nullptr) >= 0;
  if (!added) {
    g_object_unref(fds);
    fall_back(offer);
    return;
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(raw_answer_message_name, g_variant_new("(s)", offer->id.c_str()), fds);
  g_object_unref(fds);
  // A page without the extension answers with an error, which falls back too.
  webkit_web_view_send_message_to_page(view, message, nullptr, on_reply, offer);
}

}  // namespace

void load_raw_answer_extension(WebKitWebContext* context) {
  char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return;
  char* folder = g_path_get_dirname(program);
  char* extensions = g_build_filename(folder, VELMORA_WEB_EXTENSIONS_FROM_PROGRAM, nullptr);
  if (g_file_test(extensions, G_FILE_TEST_IS_DIR)) webkit_web_context_set_web_extensions_directory(context, extensions);
  g_free(extensions);
  g_free(folder);
  g_free(program);
}

void share_raw_answer(WebKitURISchemeRequest* request, std::string bytes, std::function<void(SharedRawAnswer)> done) {
  auto* offer = new Offer{-1, unguessable_id(), std::move(done)};
  // Without an id no file is made, so fd stays -1 and the bytes go back through done on the main
  // loop.
  if (!offer->id.empty()) offer->fd = sealed_memory_file("velmora-raw-answer", bytes.data(), bytes.size());
  if (offer->fd < 0) {
    post_main_job([offer, bytes = std::move(bytes)]() mutable {
      offer->done({{}, std::move(bytes)});
      delete offer;
    });
    return;
  }
  // Swapping with an empty string releases the buffer, which clear() might keep.
  std::string().swap(bytes);  // the memory file holds them now
  post_main_job([request, offer] { offer_to_page(request, offer); });
}

}  // namespace velmora::shell
