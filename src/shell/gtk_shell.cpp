// The windowed shell on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/json_text.h"
#include "shell/gtk_main_window.h"
#include "shell/main_loop_job.h"
#include "shell/raw_answer_message.h"
#include "shell/shared_body_message.h"
#include "shell/shared_raw_answer.h"
#include "shell/shared_request_body.h"
#include "shell/shell_config.h"

namespace velmora::shell {
namespace {

constexpr const char* app_origin = "app://localhost";
constexpr const char* app_prefix = "app://localhost/";

using platform::json_text;

// A null text gives false, so callers can pass what WebKit returns without checking it first.
// substr clamps, so a shorter text simply fails the comparison.
bool starts_with(const char* text, std::string_view prefix) {
  return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// One entry per created window, looked up by label or by view. It is removed when the GTK window
// is destroyed.
struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Both start at 0, so the first configure with a non-zero size always emits window-resized.
  int width = 0, height = 0;  // last size told to the page
};

// deliver and request_exit pass their work through run_on_main before touching windows_. The
// signal handlers and scheme callbacks run on the GTK main loop.
class GtkShell : public Shell {
 public:
  GtkShell(const ShellConfig& config, ShellHooks hooks, RunOptions options)
      : config_(config), hooks_(std::move(hooks)), options_(options) {}

  Result<int> run();

  bool has_window(const std::string& label) override { return find(label) != nullptr; }
  Status window_request(const std::string& label, WindowRequest request) override;
  Status set_zoom(const std::string& label, double factor) override;
  void emit(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void send_channel(const std::string& label, std::uint64_t channel, std::uint64_t index,
                    const std::string& message_json) override;
  void request_exit(int code) override;
  void run_on_main(std::function<void()> job) override;
  DialogAnswer show_dialog(const DialogRequest& request) override;
  std::unique_ptr<MainWindow> window_geometry(const std::string& label) override {
    Window* w = find(label);
    return w ? gtk_main_window(GTK_WINDOW(w->window)) : nullptr;
  }

 private:
  Window* find(const std::string& label);
  Window* find(WebKitWebView* view);
  Status create_window(const WindowConfig& config);
  void deliver(const std::string& label, const std::string& message_json);
  void serve_page(WebKitURISchemeRequest* request);
  void serve_ipc(WebKitURISchemeRequest* request);
  void window_closed(GtkWidget* widget);
  void window_event(GtkWidget* widget, const WindowEvent& event);

  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  // This is a reference, so the ShellConfig must outlive the shell and its windows.
  const ShellConfig& config_;
  ShellHooks hooks_;
  RunOptions options_;
  WebKitWebContext* context_ = nullptr;
  // Kept in creation order: the front entry is what the automation session gets.
  std::vector<std::unique_ptr<Window>> windows_;
  int exit_code_ = 0;
  // Setting this before gtk_main starts keeps run from entering the loop. It also makes the first
  // request_exit's code the one kept.
  bool exit_requested_ = false;
};

// A linear search: if two windows shared a label, the one created first would be found.
Window* GtkShell::find(const std::string& label) {
  for (auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

Window* GtkShell::find(WebKitWebView* view) {
  for (auto& w : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

// Messages that arrive before the page sets a handler are queued in pending. The label is
// JSON-quoted, so any label makes a valid string literal.
std::string bridge_script(const std::string& label) {
  return "window.__VELMORA_IPC__ = { label: " + json_text(label) +
         ", pending: [], handler: null,"
         " deliver(msg) { this.handler ? this.handler(msg) : this.pending.push(msg); },"
         // Large raw answers: buffers by answer id until the page's invoke claims them.
         " rawPending: new Map(), rawHandler: null,"
         " deliverRaw(id, buffer) { this.rawHandler ? this.rawHandler(id, buffer) : this.rawPending.set(id, buffer); } "
         "};";
}

// Sets each missing storage item before the page's own scripts read their storage.
std::string storage_defaults_script(const std::vector<std::pair<std::string, std::string>>& items) {
  // Items become a JSON array of pairs, e.g. [["theme","dark"]]. Keys already stored are left
  // alone, and a storage access that throws is swallowed, so nothing is set.
  return "(() => { try { for (const [key, value] of " + json_text(nlohmann::json(items)) +
         ") if (localStorage.getItem(key) === null) localStorage.setItem(key, value); } catch (e) {} })();";
}

void paint_window_background(GtkWidget* window, const Rgba& colour) {
  // An alpha of 255 prints as 1.000 and 128 as 0.502. The rule with the widest values still fits
  // in 96 bytes.
  char rule[96];
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%u, %u, %u, %.3f); }", colour.r, colour.g, colour.b,
                colour.a / 255.0);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so the local one can be dropped.
  g_object_unref(css);
}

Status GtkShell::create_window(const WindowConfig& wc) {
  auto entry = std::make_unique<Window>();
  entry->label = wc.label;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("cannot create the window " + wc.label);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
  // Hints are set only when a minimum is given. The missing side then gets 0.
  if (wc.min_width || wc.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = wc.min_width.value_or(0);
    geometry.min_height = wc.min_height.value_or(0);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  // Without an RGBA visual on the screen the window keeps its default visual, while the
  // app-paintable flag is still set.
  if (wc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  } else if (wc.background) {
    // The web view draws nothing until its page's first frame, which comes only once the window is
    // shown: until then the window's own fill shows, the GTK theme's light grey unless it is ours.
    paint_window_background(window, *wc.background);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allowed[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(wc.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!options_.storage_defaults.empty()) {
    WebKitUserScript* defaults = webkit_user_script_new(storage_defaults_script(options_.storage_defaults).c_str(),
                                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, defaults);
    webkit_user_script_unref(defaults);
  }

  // The view takes its own reference to the content manager, which is why it is unreferenced just
  // after.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            content, "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The web inspector is available only in QA mode.
  webkit_settings_set_enable_developer_extras(settings, options_.qa_mode);
  if (wc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (wc.background) {
    GdkRGBA colour{wc.background->r / 255.0, wc.background->g / 255.0, wc.background->b / 255.0,
                   wc.background->a / 255.0};
    webkit_web_view_set_background_color(view, &colour);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  entry->window = window;
  entry->view = view;

  // Done before the page loads, on the same view that take_shared_body reads from in serve_ipc.
  accept_shared_bodies(view);
  // Every handler gets this shell as user data. run_gtk_shell never deletes the shell, so the
  // pointer stays valid for any late signal.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
  // The entry is stored before the load starts, so find() succeeds for scheme requests and signals
  // coming from this view.
  windows_.push_back(std::move(entry));

  const std::string page = wc.page.starts_with('/') ? wc.page.substr(1) : wc.page;
  webkit_web_view_load_uri(view, (app_prefix + page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  // A hidden window still loads its page. WindowRequest::Show can show it later.
  if (wc.visible) gtk_widget_show(window);
  return {};
}

Result<int> GtkShell::run() {
  // Failing here returns an error before any WebKit object exists.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {"app", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context_, "app", on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, "ipc", on_ipc_request, this, nullptr);
  load_raw_answer_extension(context_);
  if (options_.qa_mode) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // started runs before any window exists. setup runs only after every configured window has been
  // created.
  if (hooks_.started) hooks_.started(*this);

  for (const auto& wc : config_.windows) {
    if (auto made = create_window(wc); !made) {
      std::fprintf(stderr, "Velmora setup failed: %s\n", made.error().c_str());
      // The first window that fails stops creation and gives exit code 101. Windows made before it
      // are not closed.
      return 101;
    }
  }
  if (hooks_.setup) {
    if (auto ready = hooks_.setup(*this); !ready) {
      std::fprintf(stderr, "Velmora setup failed: %s\n", ready.error().c_str());
      return 101;
    }
  }
  // With no windows, or an exit already requested during the hooks, the loop never runs and the
  // stored code comes back at once.
  if (!exit_requested_ && !windows_.empty()) gtk_main();
  return exit_code_;
}

void GtkShell::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->serve_page(request);
}

void GtkShell::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->serve_ipc(request);
}

// The body is copied into GBytes, and the stream holds the only remaining reference to it.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces the response's headers, so the type goes in it too.
  soup_message_headers_replace(list, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(list, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, list);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void GtkShell::serve_page(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // An empty or missing path becomes "/", which then maps to /index.html.
  std::string file_path = path && *path ? path : "/";
  if (file_path == "/") file_path = "/index.html";
  std::optional<PageFile> file;
  if (starts_with(uri, app_prefix) && config_.files) {
    char* decoded = g_uri_unescape_string(file_path.c_str(), nullptr);
    if (decoded) file = config_.files->lookup(decoded);
    g_free(decoded);
  }
  if (!file) {
    finish(request, 404, "text/plain; charset=utf-8", "not found", {});
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  // The security policy header goes only on HTML answers, and only when one is configured.
  if (file->content_type.starts_with("text/html") && !config_.content_security_policy.empty())
    headers.emplace_back("Content-Security-Policy", config_.content_security_policy);
  finish(request, 200, file->content_type, file->bytes, headers);
}

// Reads at most `limit` + 1 bytes: enough for the dispatcher to see that a body is too large.
std::string read_body(WebKitURISchemeRequest* request, size_t limit) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[65536];
  // The size is checked before each read, so the last read can add up to a whole buffer past
  // limit: with limit 100, a 200-byte body is read in full. End of stream or an error (n <= 0)
  // stops it.
  while (body.size() <= limit) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Built once. Every ipc answer carries these headers, including preflights and refusals, so the
// page can read the status and the headers.
const std::vector<std::pair<std::string, std::string>>& cors_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", app_origin},
      {"Access-Control-Allow-Methods", "POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "*"},
      {"Access-Control-Expose-Headers", "*"},
  };
  return headers;
}

void finish_answer(WebKitURISchemeRequest* request, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Json:
      finish(request, 200, "application/json", answer.body, cors_headers());
      break;
    case Answer::Kind::Raw:
      finish(request, 200, "application/octet-stream", answer.body, cors_headers());
      break;
    case Answer::Kind::Failure:
      // A failure's text is sent as a JSON string with status 400, so the page always gets JSON
      // back for a failure.
      finish(request, 400, "application/json", json_text(answer.body), cors_headers());
      break;
  }
}

void GtkShell::serve_ipc(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Preflight requests are answered before the window and origin checks, with an empty 204.
  if (method && std::string_view(method) == "OPTIONS") {
    finish(request, 204, "text/plain", "", cors_headers());
    return;
  }
  // A request from a view this shell did not create gives null here and is refused below.
  Window* window = find(webkit_uri_scheme_request_get_web_view(request));
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
  // Only the program's own pages may reach the back end, and only from this shell's views.
  const bool own_page = window && starts_with(webkit_web_view_get_uri(window->view), app_prefix) &&
                        (!origin || std::string_view(origin) == app_origin);
  if (!own_page) {
    finish(request, 403, "application/json", json_text("IPC is only available to the program's own pages"),
           cors_headers());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // "/load%20file" becomes the command "load file". A null path, or one not starting with '/',
  // gives the command "".
  char* decoded = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
  Call call;
  call.command = decoded ? decoded : "";
  g_free(decoded);
  call.window = window->label;
  if (request_headers) {
    soup_message_headers_foreach(
        request_headers,
        [](const char* name, const char* value, gpointer list) {
          // Names are lower-cased, so call.header lookups with lower-case names match any casing
          // the page sent.
          std::string lower = name;
          for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
          static_cast<std::vector<Header>*>(list)->push_back({lower, value});
        },
        &call.headers);
  }
  const std::string* type = call.header("content-type");
  // Only an application/octet-stream type makes the body raw. Any other type, or none, means JSON.
  call.kind = type && type->starts_with("application/octet-stream") ? PayloadKind::Raw : PayloadKind::Json;
  // JSON bodies are read against the command's own limit. SIZE_MAX - 1 makes the raw loop read to
  // the end of the stream.
  call.body = read_body(request, call.kind == PayloadKind::Json ? max_json_body_for(call.command) : SIZE_MAX - 1);
  // A large body of either kind may come beside the request; the command layer applies the JSON
  // size limit to it as to any other body.
  const std::string* shared_body = call.header(shared_body_header);
  // A shared body is taken only when no inline body came. If it cannot be taken, the request fails
  // with 400.
  if (shared_body && call.body.empty()) {
    auto taken = take_shared_body(window->view, *shared_body);
    if (!taken) {
      finish(request, 400, "application/json", json_text("The request's body did not reach the back end."),
             cors_headers());
      return;
    }
    call.body = std::move(*taken);
  }
  // An empty JSON body becomes "{}", so a command always receives an object text.
  if (call.kind == PayloadKind::Json && call.body.empty()) call.body = "{}";

  // This reference keeps the request alive until the responder answers. Each answer path releases
  // it exactly once.
  g_object_ref(request);
  const bool page_takes_shared = call.header(raw_answer_accept_header) != nullptr;
  call.responder = Responder([request, page_takes_shared](Answer answer) {
    // Sharing is used only when the page sent the accept header, the answer is raw, and it is at
    // least raw_answer_shared_minimum bytes. Everything else is finished from a main-loop job.
    if (page_takes_shared && answer.kind == Answer::Kind::Raw && answer.body.size() >= raw_answer_shared_minimum) {
      share_raw_answer(request, std::move(answer.body), [request](SharedRawAnswer shared) {
        // An empty id means the bytes were not shared, so they are sent inline as a normal raw
        // answer.
        if (shared.id.empty()) {
          finish_answer(request, {Answer::Kind::Raw, std::move(shared.bytes)});
        } else {
          auto headers = cors_headers();
          headers.emplace_back(raw_answer_id_header, shared.id);
          // When shared, the HTTP body is empty and only the id header tells the page which answer
          // to claim.
          finish(request, 200, "application/octet-stream", "", headers);
        }
        g_object_unref(request);
      });
      return;
    }
    // Finishing on the main loop lets the responder be called from any thread.
    post_main_job([request, answer = std::move(answer)] {
      finish_answer(request, answer);
      g_object_unref(request);
    });
  });

  // Without an invoke hook, the same responder answers with a command-not-found failure, so the
  // request is still finished and released.
  if (hooks_.invoke)
    hooks_.invoke(std::move(call));
  else
    call.responder.failure(command_not_found_text(call.command));
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  // Response decisions and other kinds return FALSE, which leaves them to WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool own = starts_with(uri, app_prefix) || (uri && std::string_view(uri) == "about:blank");
  // Only navigations are allowed. A new-window request is ignored even when it targets an own
  // page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links to the web open in the user's browser; nothing else leaves the program's origin.
  if (starts_with(uri, "https://") || starts_with(uri, "http://"))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  // http and https URIs go to the default browser, with launch errors discarded. Every other URI
  // is simply dropped.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::window_event(GtkWidget* widget, const WindowEvent& event) {
  // A widget with no entry, e.g. after the entry was erased, reaches no hook.
  for (auto& w : windows_) {
    if (w->window != widget) continue;
    if (hooks_.window_event) hooks_.window_event(*this, w->label, event);
    return;
  }
}

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->window_event(widget, {WindowEventKind::CloseRequested});
  // The hook cannot veto the close, because FALSE always lets GTK go on to destroy the window.
  return FALSE;  // the close goes ahead
}

void GtkShell::on_view_close(WebKitWebView* view, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (Window* w = shell->find(view)) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // on_delete always returns FALSE, so the window is destroyed after the CloseRequested hook, as
    // for a user close.
    if (!on_delete(w->window, event, self)) gtk_widget_destroy(w->window);
    gdk_event_free(event);
  }
}

void GtkShell::on_destroy(GtkWidget* widget, gpointer self) { static_cast<GtkShell*>(self)->window_closed(widget); }

void GtkShell::window_closed(GtkWidget* widget) {
  window_event(widget, {WindowEventKind::Destroyed});
  // The hook runs before the entry is erased, so it still sees the label. Window pointers obtained
  // earlier from find become invalid here.
  std::erase_if(windows_, [widget](const auto& w) { return w->window == widget; });
  // Closing the last window quits the loop, but only if gtk_main is running.
  if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  WindowEvent resized{WindowEventKind::Resized};
  // Physical pixels, as the window-size store expects.
  const int scale = gtk_widget_get_scale_factor(widget);
  // GTK gives logical sizes: 800x600 at scale 2 becomes 1600x1200.
  resized.width = event->width * scale;
  resized.height = event->height * scale;
  resized.maximized = gtk_window_is_maximized(GTK_WINDOW(widget));
  auto* shell = static_cast<GtkShell*>(self);
  shell->window_event(widget, resized);
  // The page's title bar refreshes its maximize button when the size changes.
  for (auto& w : shell->windows_) {
    // Only a change from the last size told to the page emits. A move alone sends nothing to the
    // page.
    if (w->window != widget || (w->width == resized.width && w->height == resized.height)) continue;
    w->width = resized.width;
    w->height = resized.height;
    shell->emit(w->label, "velmora://window-resized",
                json_text({{"width", resized.width}, {"height", resized.height}}));
  }
  WindowEvent moved{WindowEventKind::Moved};
  // The position is passed on as GTK reports it, without the scale applied.
  moved.x = event->x;
  moved.y = event->y;
  shell->window_event(widget, moved);
  return FALSE;
}

gboolean GtkShell::on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self) {
  static_cast<GtkShell*>(self)->window_event(widget,
                                             {event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused});
  return FALSE;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  // The name set here is the one the automation session reports to its driver.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velmora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// The driver asks for a browsing context when its session starts: it gets the first
// window; the others are reachable through its window handles.
WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  return shell->windows_.empty() ? nullptr : shell->windows_.front()->view;
}

// Close goes through gtk_window_close, which raises delete-event, so the CloseRequested hook fires
// as for a user close.
Status GtkShell::window_request(const std::string& label, WindowRequest request) {
  Window* w = find(label);
  if (!w) return fail("window not found: " + label);
  GtkWindow* window = GTK_WINDOW(w->window);
  switch (request) {
    case WindowRequest::Show:
      gtk_widget_show(w->window);
      break;
    case WindowRequest::Hide:
      gtk_widget_hide(w->window);
      break;
    case WindowRequest::Close:
      gtk_window_close(window);
      break;
    case WindowRequest::Minimize:
      gtk_window_iconify(window);
      break;
    case WindowRequest::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowRequest::Focus:
      gtk_window_present(window);
      break;
    case WindowRequest::ToggleMaximize:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case WindowRequest::Fullscreen:
      gtk_window_fullscreen(window);
      break;
    case WindowRequest::Unfullscreen:
      gtk_window_unfullscreen(window);
      break;
    case WindowRequest::StartDragging: {
      GdkDisplay* display = gtk_widget_get_display(w->window);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // The drag starts at the pointer's current screen position, as if button 1 had been pressed
      // there.
      gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
  }
  return {};
}

Status GtkShell::set_zoom(const std::string& label, double factor) {
  Window* w = find(label);
  if (!w) return fail("window not found: " + label);
  // The factor is passed straight through as the zoom level, where 1.0 is normal size.
  webkit_web_view_set_zoom_level(w->view, factor);
  return {};
}

void GtkShell::deliver(const std::string& label, const std::string& message_json) {
  // The label and message are copied into the job. If the window closes before the job runs, the
  // message is dropped.
  run_on_main([this, label, message_json] {
    Window* w = find(label);
    if (!w) return;
    // message_json is spliced in as script text, so it must be valid JSON. A page without the
    // bridge ignores it.
    const std::string script = "window.__VELMORA_IPC__ && window.__VELMORA_IPC__.deliver(" + message_json + ");";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkShell::emit(const std::string& label, const std::string& event, const std::string& payload_json) {
  // The event name is quoted, while payload_json goes in as it is and must already be JSON text.
  deliver(label, "{\"kind\":\"event\",\"event\":" + json_text(event) + ",\"payload\":" + payload_json + "}");
}

void GtkShell::send_channel(const std::string& label, std::uint64_t channel, std::uint64_t index,
                            const std::string& message_json) {
  // The channel and index are written as decimal JSON numbers.
  deliver(label, "{\"kind\":\"channel\",\"id\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index) +
                     ",\"message\":" + message_json + "}");
}

void GtkShell::request_exit(int code) {
  run_on_main([this, code] {
    // Later requests are ignored, so the first exit code is the one returned.
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

// The job runs on the main loop at some later turn, never inside this call.
void GtkShell::run_on_main(std::function<void()> job) { post_main_job(std::move(job)); }

// gtk_native_dialog_run blocks in a nested loop until the user answers, so this must be called on
// the main thread.
DialogAnswer GtkShell::show_dialog(const DialogRequest& request) {
  GtkWindow* parent = nullptr;
  // An unknown owner label leaves the dialog without a parent, but it is still shown.
  if (request.owner)
    if (Window* w = find(*request.owner)) parent = GTK_WINDOW(w->window);
  const GtkFileChooserAction action = request.kind == DialogKind::Folder     ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : request.kind == DialogKind::OpenFile ? GTK_FILE_CHOOSER_ACTION_OPEN
                                                                             : GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, action,
                                  request.accept_label.empty() ? nullptr : request.accept_label.c_str(), nullptr);
  if (!dialog) return fail(dialog_unavailable_text);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Local-only keeps choices to local files, so gtk_file_chooser_get_filename can give a path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == DialogKind::SavePng) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (!request.filter_pattern.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, request.filter_pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
  // Cancel or dismissal gives an empty optional, which is an answer and not a failure.
  DialogAnswer answer = std::optional<std::string>();
  if (response == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(chooser);
    if (!file) {
      answer = fail("the chosen item is not a local file");
    } else {
      std::string path = file;
      g_free(file);
      // "shot" becomes "shot.png", while "shot.Png" becomes "shot.Png.png" because only .png and
      // .PNG are recognized.
      if (request.kind == DialogKind::SavePng && !path.ends_with(".png") && !path.ends_with(".PNG")) path += ".png";
      answer = std::optional<std::string>(std::move(path));
    }
  }
  g_object_unref(dialog);
  return answer;
}

}  // namespace

Result<int> run_gtk_shell(const ShellConfig& config, ShellHooks hooks, RunOptions options) {
  // Never destroyed: pool tasks still running when the event loop ends (a page that was loading
  // when the program was closed) may still answer or post through the shell; their jobs then wait
  // on a loop that no longer runs instead of reaching a destroyed shell.
  static GtkShell* shell = nullptr;
  // Each call makes a new shell and stores it here. None is ever deleted, so late jobs always
  // reach a live object.
  shell = new GtkShell(config, std::move(hooks), options);
  return shell->run();
}

}  // namespace velmora::shell
