/*
 * Holds the sealed memory files that a view's pages send in a user message, each under a fresh id,
 * until take_shared_body reads one out for the request that names it. on_user_message answers
 * every message of its name with the id, or with an empty string when hold refused the body. The
 * list is bounded by age and by count: each hold and each take first drops entries older than
 * shared_body_wait_ms, and a full list loses its oldest entry.
 */
#include "shell/shared_request_body.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <vector>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "shell/random_id.h"
#include "shell/raw_answer_message.h"
#include "shell/sealed_memory.h"
#include "shell/shared_body_message.h"

namespace velmora::shell {
namespace {

struct HeldBody {
  WebKitWebView* view = nullptr;
  std::string id;
  platform::UniqueFd fd;
  // Monotonic time in microseconds at hold time; drop_stale compares against it.
  gint64 offered_us = 0;
};

// Main thread only, like every signal of the views.
std::vector<HeldBody>& held() {
  static std::vector<HeldBody> bodies;
  return bodies;
}

void drop_stale() {
  // Milliseconds times 1000 gives microseconds: 60,000 ms becomes 60,000,000 µs, so an entry
  // offered more than a minute ago is dropped.
  const gint64 oldest = g_get_monotonic_time() - shared_body_wait_ms * 1000;
  std::erase_if(held(), [&](const HeldBody& body) { return body.offered_us < oldest; });
}

// The page's side must not be able to change the bytes after offering them, so only a sealed
// regular file of a sane size is taken.
bool acceptable(int fd) {
  struct stat info {};
  // Empty files are refused, as are files over 1 << 30 bytes, which travel in the request instead.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<std::size_t>(info.st_size) > shared_body_maximum)
    return false;
  return sealed_against_change(fd);
}

std::string hold(WebKitWebView* view, WebKitUserMessage* message) {
  const char* uri = webkit_web_view_get_uri(view);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!uri || !g_str_has_prefix(uri, raw_answer_page_prefix) || !fds || g_unix_fd_list_get_length(fds) != 1) return {};
  platform::UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
  if (fd.get() < 0 || !acceptable(fd.get())) return {};
  std::string id = unguessable_id();
  if (id.empty()) return {};
  drop_stale();
  auto& bodies = held();
  // Offers nobody claims must not pile up: the oldest goes first.
  if (bodies.size() >= shared_bodies_held) bodies.erase(bodies.begin());
  bodies.push_back({view, id, std::move(fd), g_get_monotonic_time()});
  return id;
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  // Returning FALSE leaves messages of other names to other handlers of the signal.
  if (g_strcmp0(webkit_user_message_get_name(message), shared_body_message_name) != 0) return FALSE;
  const std::string id = hold(view, message);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new(shared_body_message_name, g_variant_new("(s)", id.c_str())));
  return TRUE;
}

}  // namespace

void accept_shared_bodies(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

std::optional<std::string> take_shared_body(WebKitWebView* view, std::string_view id) {
  drop_stale();
  auto& bodies = held();
  const auto found = std::find_if(bodies.begin(), bodies.end(),
                                  [&](const HeldBody& body) { return body.view == view && body.id == id; });
  if (id.empty() || found == bodies.end()) return std::nullopt;
  // The descriptor is moved out before the entry is erased, so the file stays open for the read.
  // The entry is gone even if the read fails, so an id yields its body at most once.
  const platform::UniqueFd fd = std::move(found->fd);
  bodies.erase(found);
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return std::nullopt;
  std::string body(static_cast<std::size_t>(info.st_size), '\0');
  // A short read gives nullopt rather than a truncated body.
  if (platform::read_full_at(fd.get(), body.data(), body.size(), 0) != static_cast<ssize_t>(body.size()))
    return std::nullopt;
  return body;
}

}  // namespace velmora::shell
