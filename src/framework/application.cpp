#include "framework/framework.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assets/asset_server.h"
#include "framework/operations.h"
#include "framework/page_scripts.h"
#include "framework/profile_guard.h"
#include "framework/script_dialogs.h"
#include "common/paths.h"
#include "common/shutdown.h"

namespace velk::framework {

namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr int kTestTimeoutSeconds = 120;

std::string random_token() {
  unsigned char raw[24];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string escape_js_string(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  // U+2028 and U+2029 end lines in older engines; escape them to be safe.
  for (size_t pos = out.find("\xE2\x80\xA8"); pos != std::string::npos; pos = out.find("\xE2\x80\xA8"))
    out.replace(pos, 3, "\\u2028");
  for (size_t pos = out.find("\xE2\x80\xA9"); pos != std::string::npos; pos = out.find("\xE2\x80\xA9"))
    out.replace(pos, 3, "\\u2029");
  return out + "'";
}

bool scheme_allowed_outside(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:", "velk:"})
    if (uri.substr(0, scheme.size()) == scheme) return true;
  return false;
}

std::filesystem::path data_dir() { return common::app_data_dir().value_or("/tmp/com.velk.editor"); }
std::filesystem::path cache_dir() { return common::app_cache_dir().value_or("/tmp/com.velk.editor"); }

}  // namespace

struct WindowRecord {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
  bool page_handles_close = false;
};

struct Application::State {
  config::AppContext context;
  Hooks hooks;
  Options options;
  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::string token;
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::mutex windows_mutex;  // guards labels for emit from other threads
  int exit_status = 0;
  bool started = false;
  int lock_fd = -1;
  std::vector<std::string> first_arguments;
  std::string first_cwd;
  bool tests_started = false;
  std::vector<std::string> opened_outside;  // test runs only: what would have been opened
};

struct FrameworkAccess {
  static Application::State& state() { return *Application::instance().state_; }
};

namespace {

Application::State& S() { return FrameworkAccess::state(); }

std::string label_of(WebKitWebView* view) {
  for (const auto& [label, record] : S().windows)
    if (record.view == view) return label;
  return {};
}

// ---- Answers to scheme requests -------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, int status, const char* reason,
                    std::vector<uint8_t> body, const std::string& content_type,
                    const std::string* policy) {
  gsize length = body.size();
  auto* owned = new std::vector<uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), length, [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(assets::kAssetOrigin).c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

class SchemeResponder final : public CallResponder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override {
    // Dropped without an answer: the page must not wait for ever.
    if (!answered_.exchange(true)) {
      auto* request = request_;
      Application::run_on_main([request] {
        std::string text = "The command ended without an answer";
        finish_request(request, 500, "Internal Server Error", {text.begin(), text.end()},
                       "text/plain; charset=utf-8", nullptr);
        g_object_unref(request);
      });
      return;
    }
  }
  void resolve_json(std::string json_text) override {
    finish(200, "OK", {json_text.begin(), json_text.end()}, "application/json");
  }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    finish(200, "OK", std::move(bytes), "application/octet-stream");
  }
  void reject(std::string error) override {
    finish(500, "Internal Server Error", {error.begin(), error.end()}, "text/plain; charset=utf-8");
  }

 private:
  void finish(int status, const char* reason, std::vector<uint8_t> body, const char* type) {
    if (answered_.exchange(true)) return;
    auto* request = request_;
    Application::run_on_main([request, status, reason, body = std::move(body), type]() mutable {
      finish_request(request, status, reason, std::move(body), type, nullptr);
      g_object_unref(request);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

std::vector<uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  uint8_t buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), buffer, buffer + n);
  }
  g_object_unref(stream);
  return body;
}

// A command call must come from our own top frame: it carries the token that only the
// top-frame bridge holds, and any Origin it names is ours. (WebKit sends no Origin with
// same-origin requests of a custom scheme, so the token is what proves the sender.)
bool sender_trusted(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const char* token = soup_message_headers_get_one(headers, "X-Velk-Token");
  if (origin && std::string_view(origin) != assets::kAssetOrigin) return false;
  return token && S().token == token;
}

void handle_ipc(WebKitURISchemeRequest* request, std::string_view path) {
  std::string name = assets::percent_decode_lossy(path.substr(kIpcPrefix.size()));
  auto responder = std::make_shared<SchemeResponder>(request);
  if (!sender_trusted(request)) {
    responder->reject("Command " + name + " not allowed by ACL");
    return;
  }
  CommandCall call;
  call.name = name;
  call.window_label = label_of(webkit_uri_scheme_request_get_web_view(request));
  std::vector<uint8_t> body = read_body(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  if (type && std::string_view(type).starts_with("application/octet-stream")) {
    call.bytes = std::move(body);
  } else {
    call.json = std::string(body.begin(), body.end());
  }
  call.responder = responder;
  if (name.starts_with("plugin:")) {
    if (!run_framework_operation(call)) responder->reject("Command " + name + " not found");
    return;
  }
  if (!S().hooks.dispatch || !S().hooks.dispatch(call))
    responder->reject("Command " + name + " not found");
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  if (method && std::string_view(method) == "POST" && path.starts_with(kIpcPrefix)) {
    handle_ipc(request, path);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto asset = assets::serve_asset(*S().context.assets, uri ? uri : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string* policy = asset->carries_policy ? &S().context.manifest.production_policy : nullptr;
#ifdef VELK_DEV_BUILD
  if (policy) policy = &S().context.manifest.development_policy;
#endif
  finish_request(request, 200, "OK", std::move(asset->body), asset->content_type, policy);
}

// ---- Windows ----------------------------------------------------------------------------

void open_outside(const char* uri) {
  if (!uri || !scheme_allowed_outside(uri)) {
    g_printerr("[velk] refused to open an address outside the program\n");
    return;
  }
  if (S().options.run_tests) {  // tests never start other programs
    g_print("[velk] opened outside: %s\n", uri);
    S().opened_outside.emplace_back(uri);
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_printerr("[velk] cannot open link: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

bool is_own_page(std::string_view uri) {
  std::string own = std::string(assets::kAssetOrigin) + "/";
  if (uri.starts_with(own) || uri == assets::kAssetOrigin) return true;
#ifdef VELK_DEV_BUILD
  if (uri.starts_with(S().context.manifest.development_url)) return true;
#endif
  return false;
}

// The top frame never leaves our origin; frames inside the page may show other documents.
// A navigation request does not tell which frame it is for, so a followed link goes outside
// at once, and any other load is judged when its response arrives, where WebKit says whether
// it is the top frame's document.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  const char* uri = nullptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return FALSE;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      break;
    }
    default:
      return FALSE;
  }
  if (uri && is_own_page(uri)) return FALSE;
  open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void run_tests(WebKitWebView* view);

// A top-frame load that was refused or failed away from our origin leaves our page as it is
// (no error page replaces the application).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer) {
  return uri && !is_own_page(uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::string label = label_of(view);
  auto it = S().windows.find(label);
  if (it != S().windows.end()) it->second.loaded = true;
  if (S().hooks.on_page_loaded) S().hooks.on_page_loaded(label);
  if (label == "main" && S().options.run_tests && !S().tests_started) {
    S().tests_started = true;
    run_tests(view);
  }
}

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  for (const auto& [label, record] : S().windows) {
    if (GTK_WIDGET(record.window) != widget) continue;
    if (S().hooks.on_close_requested && !S().hooks.on_close_requested(label)) return TRUE;
    if (!record.page_handles_close) return FALSE;
    // The page decides: it closes or destroys the window itself when it is done.
    std::string script = "window.__VELK_IPC__ && window.__VELK_IPC__.event('velk:close-requested', " +
                         escape_js_string(label) + ")";
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;
  }
  return FALSE;
}

void on_window_destroyed(GtkWidget* widget, gpointer) {
  for (const auto& [label, record] : S().windows)
    if (GTK_WIDGET(record.window) == widget && S().hooks.on_window_closing)
      S().hooks.on_window_closing(label);
  std::lock_guard lock(S().windows_mutex);
  for (auto it = S().windows.begin(); it != S().windows.end(); ++it) {
    if (GTK_WIDGET(it->second.window) == widget) {
      S().windows.erase(it);
      break;
    }
  }
}

void on_view_close(WebKitWebView* view, gpointer) {
  std::string label = label_of(view);
  Application::instance().destroy_window(label);
}

WebKitWebView* make_web_view(WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", S().web_context, "user-content-manager", content,
      "is-controlled-by-automation", S().options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, S().options.run_tests || g_getenv("VELK_CONSOLE") != nullptr);
  return view;
}

// ---- File drops -----------------------------------------------------------------------
// Files dragged from other programs are reported to the page with their paths as the event
// "velk:drag-drop" {type: "enter" | "over" | "leave" | "drop", paths, position} (position in
// physical pixels of the web view). Other drags (text, drags inside the page) stay with WebKit.

struct FileDrag {
  GdkDragContext* context = nullptr;
  bool dropping = false;
  std::vector<std::string> paths;
};

FileDrag& file_drag() {
  static FileDrag drag;
  return drag;
}

bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

void emit_drop_event(GtkWidget* widget, const char* type, int x, int y) {
  int scale = gtk_widget_get_scale_factor(widget);
  std::string paths = "[";
  for (const auto& path : file_drag().paths) {
    if (paths.size() > 1) paths += ",";
    paths += escape_js_string(path);
  }
  paths += "]";
  std::string payload = std::string("{type: '") + type + "', paths: " + paths +
                        ", position: {x: " + std::to_string(x * scale) +
                        ", y: " + std::to_string(y * scale) + "}}";
  std::string script = "window.__VELK_IPC__ && window.__VELK_IPC__.event('velk:drag-drop', " + payload + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                        gpointer) {
  if (!offers_uri_list(context)) return FALSE;
  FileDrag& drag = file_drag();
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (drag.context != context) {
    drag = FileDrag{context, false, {}};
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;  // "enter" is sent once the paths have arrived
  }
  emit_drop_event(widget, "over", x, y);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  FileDrag& drag = file_drag();
  if (drag.context != context || drag.dropping) return;
  emit_drop_event(widget, "leave", 0, 0);
  drag = FileDrag{};
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                      gpointer) {
  if (!offers_uri_list(context)) return FALSE;
  FileDrag& drag = file_drag();
  drag.context = context;
  drag.dropping = true;
  g_object_set_data(G_OBJECT(widget), "velk-drop-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(widget), "velk-drop-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int x, int y,
                           GtkSelectionData* data, guint, guint time, gpointer) {
  FileDrag& drag = file_drag();
  if (drag.context != context) return;  // a drag WebKit asked for itself
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  drag.paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        drag.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (!drag.dropping) {
    emit_drop_event(widget, "enter", x, y);
    return;
  }
  int dx = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "velk-drop-x"));
  int dy = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "velk-drop-y"));
  emit_drop_event(widget, "drop", dx, dy);
  gtk_drag_finish(context, !drag.paths.empty(), FALSE, time);
  drag = FileDrag{};
}

void attach_file_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

// ---- Test hooks ---------------------------------------------------------------------------

void finish_tests(const std::string& output, int failures) {
  std::fputs(output.c_str(), stdout);
  if (!output.empty() && output.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  Application::instance().quit(failures == 0 ? 0 : 1);
}

void run_tests(WebKitWebView* view) {
  std::ifstream in(S().options.test_file, std::ios::binary);
  if (!in) {
    finish_tests("FAIL runner: cannot read " + S().options.test_file + "\n0 passed, 1 failed", 1);
    return;
  }
  std::stringstream source;
  source << in.rdbuf();
  g_timeout_add_seconds(
      kTestTimeoutSeconds,
      [](gpointer) -> gboolean {
        finish_tests("FAIL runner: no answer within 120 s\n0 passed, 1 failed", 1);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  std::string body = test_runner_script(source.str());
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(object), result, &error);
        if (!value) {
          finish_tests(std::string("FAIL loading tests: ") + (error ? error->message : "unknown") +
                           "\n0 passed, 1 failed",
                       1);
          g_clear_error(&error);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string answer = text ? text : "1\nFAIL runner: no answer";
        g_free(text);
        g_object_unref(value);
        auto newline = answer.find('\n');
        int failures = std::atoi(answer.substr(0, newline).c_str());
        finish_tests(newline == std::string::npos ? "" : answer.substr(newline + 1), failures);
      },
      nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velk");
  auto v = S().context.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     return Application::instance().web_view("main");
                   }),
                   nullptr);
}

// ---- Start-up -------------------------------------------------------------------------------

void create_web_context() {
  std::string data = (data_dir() / "webview").string();
  std::string cache = (cache_dir() / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  S().web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  std::string scheme(assets::kAssetScheme);
  webkit_web_context_register_uri_scheme(S().web_context, scheme.c_str(), on_scheme_request,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(S().web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (S().options.automation) {
    webkit_web_context_set_automation_allowed(S().web_context, TRUE);
    g_signal_connect(S().web_context, "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }
}

void start_primary(const LaunchRequest& first) {
  create_web_context();
  for (const auto& definition : S().context.manifest.windows)
    if (definition.create) Application::instance().create_window(definition);
  if (S().hooks.setup) S().hooks.setup(first);
}

int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  LaunchRequest request;
  for (int i = 1; i < argc; ++i) request.arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  request.working_directory = cwd ? cwd : "";
  if (!S().started) {
    S().started = true;
    g_application_hold(app);  // released when the last window goes
    start_primary(request);
    g_application_release(app);
    return 0;
  }
  request.first = false;
  if (S().hooks.on_second_instance) S().hooks.on_second_instance(request);
  return 0;
}

bool session_bus_available() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  std::string runtime = g_get_user_runtime_dir();
  return std::filesystem::exists(runtime + "/bus");
}

}  // namespace

Options parse_framework_options(const std::vector<std::string>& arguments) {
  Options options;
#ifdef VELK_TEST_HOOKS
  for (const auto& arg : arguments) {
    if (arg.starts_with("--run-tests=")) {
      options.run_tests = true;
      options.test_file = arg.substr(12);
    } else if (arg == "--automation") {
      options.automation = true;
    }
  }
#else
  (void)arguments;
#endif
  return options;
}

Application& Application::instance() {
  static Application app;
  if (!app.state_) app.state_ = std::make_unique<State>();
  return app;
}

const config::AppContext& Application::context() const { return state_->context; }
const Options& Application::options() const { return state_->options; }
GtkApplication* Application::gtk_application() const { return state_->app; }

GtkWindow* Application::window(std::string_view label) const {
  auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second.window;
}

WebKitWebView* Application::web_view(std::string_view label) const {
  auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second.view;
}

std::vector<std::string> Application::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, record] : state_->windows) labels.push_back(label);
  return labels;
}

GtkWindow* Application::create_window(const config::WindowDefinition& d) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(state_->app));
  gtk_window_set_title(window, d.title.c_str());
  gtk_window_set_default_size(window, d.width, d.height);
  GdkGeometry hints{};
  hints.min_width = d.min_width;
  hints.min_height = d.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, d.resizable);
  gtk_window_set_decorated(window, d.decorations);
  gtk_window_set_keep_above(window, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
  if (d.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!d.focusable) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
  }
  gtk_window_set_deletable(window, d.closable);
  if (d.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = bridge_script(state_->token);
  WebKitUserScript* script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitWebView* view = make_web_view(content);
  g_object_unref(content);
  GdkRGBA background{d.background.r / 255.0, d.background.g / 255.0, d.background.b / 255.0,
                     d.transparent ? 0.0 : d.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  attach_file_drops(view);
  attach_script_dialogs(view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
  {
    std::lock_guard lock(state_->windows_mutex);
    state_->windows[d.label] = WindowRecord{d.label, window, view, false};
  }

  if (state_->hooks.on_window_created) state_->hooks.on_window_created(d.label, window);
  std::string url = std::string(assets::kAssetOrigin) + "/" + d.url;
#ifdef VELK_DEV_BUILD
  if (const char* dev = g_getenv("VELK_DEV_SERVER")) url = std::string(dev) + d.url;
#endif
  webkit_web_view_load_uri(view, url.c_str());
  if (d.ignore_cursor) {
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       cairo_region_t* empty = cairo_region_create();
                       gtk_widget_input_shape_combine_region(widget, empty);
                       cairo_region_destroy(empty);
                     }),
                     nullptr);
  }
  if (d.visible) gtk_widget_show(GTK_WIDGET(window));
  return window;
}

void Application::destroy_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (w) gtk_widget_destroy(GTK_WIDGET(w));
}

void Application::set_page_handles_close(std::string_view label, bool handles) {
  auto it = state_->windows.find(label);
  if (it != state_->windows.end()) it->second.page_handles_close = handles;
}

void Application::request_close(std::string_view label) {
  if (GtkWindow* w = window(label)) gtk_window_close(w);
}

std::vector<std::string> Application::opened_outside_in_tests() const {
  return state_->opened_outside;
}

bool Application::open_inspector(std::string_view label) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  webkit_web_inspector_show(webkit_web_view_get_inspector(view));
  return true;
}

bool Application::reload_page(std::string_view label) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  webkit_web_view_reload(view);
  return true;
}

bool Application::set_page_background(std::string_view label, const config::Rgba& c) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  return true;
}

void Application::run_on_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void Application::emit(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__VELK_IPC__ && window.__VELK_IPC__.event(" +
                       escape_js_string(event) + ", " + std::string(payload_json) + ")";
  run_on_main([script] {
    for (const auto& [label, record] : S().windows)
      webkit_web_view_evaluate_javascript(record.view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

void Application::send_channel(std::string_view label, int64_t channel_id,
                               std::string_view payload_json) {
  std::string script = "window.__VELK_IPC__ && window.__VELK_IPC__.message(" +
                       std::to_string(channel_id) + ", " + std::string(payload_json) + ")";
  run_on_main([script, label = std::string(label)] {
    if (WebKitWebView* view = Application::instance().web_view(label))
      webkit_web_view_evaluate_javascript(view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

void Application::quit(int status) {
  state_->exit_status = status;
  if (state_->app) g_application_quit(G_APPLICATION(state_->app));
}

int Application::run(int argc, char** argv, config::AppContext context, Hooks hooks) {
  State& s = *state_;
  s.context = std::move(context);
  s.hooks = std::move(hooks);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  s.options = parse_framework_options(arguments);
  s.token = random_token();

  // Window placement, the cursor position and global key grabs need X11.
  gdk_set_allowed_backends("x11");
  bool unique = !s.options.run_tests && !s.options.automation;
  if (auto usable = check_profile_folders(); !usable) {
    report_start_failure(usable.error(), unique);
    return 1;
  }
  // Without a session bus every launch is its own instance; the data folder then belongs
  // to the first one that locks it.
  if (unique && !session_bus_available()) {
    unique = false;
    auto lock = lock_profile(data_dir());
    if (!lock) {
      report_start_failure(lock.error(), true);
      return 1;
    }
    s.lock_fd = *lock;
  }
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  std::string id(s.context.manifest.identifier);
  s.app = gtk_application_new(id.c_str(), flags);
  g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(s.app), argc, argv);
  common::run_shutdown_hooks();
  g_object_unref(s.app);
  s.app = nullptr;
  if (s.lock_fd >= 0) ::close(s.lock_fd);
  return status != 0 ? status : s.exit_status;
}

}  // namespace velk::framework
