/*
 * Runs the program as one GTK application whose windows each hold a WebKit page, and carries
 * events between native code and those pages. Application::run prepares the environment and enters
 * the main loop; the first command line then builds the web context and the manifest's windows and
 * calls the setup hook, while later launches arrive as a hook call. Everything shares one State,
 * whose windows map ties a label to its window and view. The signal handlers find their window
 * through that map, so a window is recorded before its page loads. emit, emit_to and send_channel
 * reach the views through run_on_main.
 */
#include "framework/framework.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "assets/asset_server.h"
#include "framework/accessibility.h"
#include "common/paths.h"
#include "framework/app_state.h"
#include "framework/page_scripts.h"
#include "framework/profile_guard.h"
#include "framework/script_dialogs.h"
#include "framework/caret_rest.h"
#include "framework/software_rendering.h"
#include "framework/start_trace.h"
#include "common/shutdown.h"

namespace velk::framework {

namespace {

std::string random_token() {
  unsigned char raw[24];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0x3f becomes "3f", so 24 bytes make 48
  // characters.
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool scheme_allowed_outside(std::string_view uri) {
  // The colon belongs to each prefix, so "http:" does not also match "https:" or any longer scheme
  // name that merely begins with http.
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:", "velk:"})
    if (uri.substr(0, scheme.size()) == scheme) return true;
  return false;
}

std::filesystem::path data_dir() { return common::app_data_dir().value_or("/tmp/com.velk.editor"); }
std::filesystem::path cache_dir() { return common::app_cache_dir().value_or("/tmp/com.velk.editor"); }

}  // namespace

// Compares view pointers one by one, so a view that is not yet recorded, or whose window is
// already gone, gives the empty label.
std::string label_of(WebKitWebView* view) {
  for (const auto& [label, record] : app_state().windows)
    if (record.view == view) return label;
  return {};
}

void run_script(WebKitWebView* view, std::string_view script) {
  // The length is passed along because a string_view need not end in a null byte. The null world
  // name means the script runs among the page's own globals, unlike in run_delivery.
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string page_event_script(std::string_view event, std::string_view payload_literal) {
  return event_script(app_state().event_type, event, payload_literal);
}

void run_delivery(WebKitWebView* view, std::string_view script) {
  // A named script world has its own globals but shares the DOM with the page, which is why native
  // messages travel as DOM events.
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      kDeliveryWorld, nullptr, nullptr, nullptr, nullptr);
}

namespace {

Application::State& S() { return app_state(); }

// ---- Windows ----------------------------------------------------------------------------

void open_outside(const char* uri) {
  // A null address is refused here too, so on_decide_policy can pass on what it got without a
  // check.
  if (!uri || !scheme_allowed_outside(uri)) {
    g_printerr("[velk] refused to open an address outside the program\n");
    return;
  }
#ifdef VELK_TEST_HOOKS
  if (S().options.run_tests) {  // tests never start other programs
    g_print("[velk] opened outside: %s\n", uri);
    S().opened_outside.emplace_back(uri);
    return;
  }
#endif
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_printerr("[velk] cannot open link: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

bool is_own_page(std::string_view uri) {
  // The slash is part of the comparison: an address that continues the origin's text with more
  // host characters shares the prefix without being our page. The bare origin is therefore
  // compared separately.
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
      // FALSE leaves the decision to WebKit, which goes on with the load; a load of the top frame
      // is then judged in the response case below.
      if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return FALSE;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Frames and subresources stop here, so only the document that would replace the top frame
      // is checked against our origin.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      break;
    }
    default:
      return FALSE;
  }
  if (uri && is_own_page(uri)) return FALSE;
  // Reached for foreign addresses and for a missing one. Ignoring the decision ends the load and
  // keeps the current page, and TRUE tells WebKit that the decision has been made.
  open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A top-frame load that was refused or failed away from our origin leaves our page as it is
// (no error page replaces the application).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer) {
  // TRUE suppresses WebKit's error page. A failure of one of our own pages returns FALSE, so there
  // the error page does appear.
  return uri && !is_own_page(uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (label_of(view) == "main") {
    // The event is the index, so the names must stay in the order of WebKitLoadEvent, from started
    // (0) to finished (3).
    static constexpr const char* steps[] = {"main-load-started", "main-load-redirected",
                                            "main-load-committed", "main-load-finished"};
    trace_start_step(steps[event]);
  }
  // Everything below runs on each finished load, reloads included, so on_page_loaded must cope
  // with being called again for the same label.
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::string label = label_of(view);
  auto it = S().windows.find(label);
  if (it != S().windows.end()) it->second.loaded = true;
  if (S().hooks.on_page_loaded) S().hooks.on_page_loaded(label);
#ifdef VELK_TEST_HOOKS
  if (label == "main" && S().options.run_tests && !S().tests_started) {
    // Set before the run starts, so a test that reloads the main page does not start the test file
    // a second time.
    S().tests_started = true;
    run_tests(view);
  }
#endif
}

// Decides a close request in three steps: the hook may veto it, then a page that handles closing
// is asked, and otherwise FALSE lets GTK destroy the window. TRUE keeps the window open.
gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  for (const auto& [label, record] : S().windows) {
    if (GTK_WIDGET(record.window) != widget) continue;
    if (S().hooks.on_close_requested && !S().hooks.on_close_requested(label)) return TRUE;
    if (!record.page_handles_close) return FALSE;
    // The page decides: it closes or destroys the window itself when it is done.
    run_delivery(record.view, page_event_script("velk:close-requested", js_string(label)));
    return TRUE;
  }
  return FALSE;
}

void on_window_destroyed(GtkWidget* widget, gpointer) {
  // The hook runs while the record is still in the map, so it can still look up the window by its
  // label. It also runs before the lock is taken, because windows_mutex is not recursive.
  for (const auto& [label, record] : S().windows)
    if (GTK_WIDGET(record.window) == widget && S().hooks.on_window_closing)
      S().hooks.on_window_closing(label);
  std::lock_guard lock(S().windows_mutex);
  for (auto it = S().windows.begin(); it != S().windows.end(); ++it) {
    if (GTK_WIDGET(it->second.window) == widget) {
      S().windows.erase(it);
      // Erasing invalidates the iterator, so the loop has to end here.
      break;
    }
  }
}

// A text the page posted to `velkSignal` (see Hooks::on_page_signal).
void on_page_signal(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // The data pointer is the window's label, a copy that create_window made and that lives as long
  // as the signal connection. Messages that are not strings are dropped.
  if (!S().hooks.on_page_signal) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  S().hooks.on_page_signal(static_cast<const char*>(data), text ? text : "");
  g_free(text);
}

void on_view_close(WebKitWebView* view, gpointer) {
  std::string label = label_of(view);
  // A page that closes itself is not asked again: destroying the widget sends no delete-event, so
  // on_delete_event and its hook are passed by.
  Application::instance().destroy_window(label);
}

// The first draws of the main window's view, for the start-up trace.
gboolean on_main_view_drawn(GtkWidget*, cairo_t*, gpointer) {
  static constexpr const char* steps[] = {"main-view-drawn-1", "main-view-drawn-2", "main-view-drawn-3"};
  static unsigned draws = 0;
  // The counter is static and stops at the end of the list, so draws after the third cost only
  // this comparison.
  if (draws < std::size(steps)) trace_start_step(steps[draws++]);
  return FALSE;
}

WebKitWebView* make_web_view(WebKitUserContentManager* content) {
  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new with properties. The new view has a floating reference, which the window's
  // container takes over in create_window.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", S().web_context, "user-content-manager", content,
      "is-controlled-by-automation", S().options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without a GPU WebKit would composite through a software GL, which costs more than painting
  // directly: a blinking caret alone keeps a core busy. Compositing is then off.
  if (!gpu_render_node_present())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, S().options.run_tests || g_getenv("VELK_CONSOLE") != nullptr);
  return view;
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
  // Marked secure, the pages count as a secure context and their own loads are not treated as
  // mixed content. The CORS mark lets cross-origin requests to the scheme go through the usual
  // CORS checks instead of failing outright.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(S().web_context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { trace_start_step("web-process-spawn"); }),
                   nullptr);
  trace_start_step("web-context");
#ifdef VELK_TEST_HOOKS
  if (S().options.automation) {
    webkit_web_context_set_automation_allowed(S().web_context, TRUE);
    g_signal_connect(S().web_context, "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }
#endif
}

void start_primary(const LaunchRequest& first) {
  // The pages' entry files are decoded while WebKit spawns its processes.
  std::vector<std::string> pages;
  // Only windows created at start-up are warmed; the slash turns a definition's "index.html" into
  // the path "/index.html".
  for (const auto& definition : S().context.manifest.windows)
    if (definition.create) pages.push_back("/" + definition.url);
  if (const assets::AssetTable* table = S().context.assets.get())
    std::thread([table, pages] {
      for (const auto& page : pages) assets::warm_page_assets(*table, page);
    }).detach();
  create_web_context();
  for (const auto& definition : S().context.manifest.windows)
    if (definition.create) Application::instance().create_window(definition);
  // Called after the windows exist, so the hook can find them by label. Their pages have only
  // begun to load by then.
  if (S().hooks.setup) S().hooks.setup(first);
  trace_start_step("setup-done");
}

// GApplication forwards the command line of a later launch to the instance that is already
// running, so this handler serves both cases and `started` tells them apart.
int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  LaunchRequest request;
  // Starts at 1 to leave out the program name. The strings are copied, so the array can be freed
  // right after.
  for (int i = 1; i < argc; ++i) request.arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  request.working_directory = cwd ? cwd : "";
  if (!S().started) {
    trace_start_step("command-line");
    S().started = true;
    g_application_hold(app);  // released when the last window goes
    start_primary(request);
    // The hold covers only the time in which no window exists yet. From here the application
    // windows keep the main loop alive, and with no window and no other hold the application ends.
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
  // The bus socket's usual place, such as /run/user/1000/bus, counts even when the variable is not
  // set.
  return std::filesystem::exists(runtime + "/bus");
}

}  // namespace

Options parse_framework_options(const std::vector<std::string>& arguments) {
  Options options;
#ifdef VELK_TEST_HOOKS
  for (const auto& arg : arguments) {
    if (arg.starts_with("--run-tests=")) {
      options.run_tests = true;
      // "--run-tests=" is 12 characters long, so "--run-tests=a.js" leaves "a.js".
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
  // The state is made on the first call, so whatever goes through instance() or app_state() finds
  // one even before run.
  if (!app.state_) app.state_ = std::make_unique<State>();
  return app;
}

const config::AppContext& Application::context() const { return state_->context; }
const Options& Application::options() const { return state_->options; }
GtkApplication* Application::gtk_application() const { return state_->app; }

GtkWindow* Application::window(std::string_view label) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a string. An
  // unknown label gives null, which callers use as "no such window".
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

// Builds the window, then the content manager with its scripts, then the view, and connects the
// signals before it records the window and starts the load. That order matters: the load handlers
// look up the record, and a handler connected later could miss an early signal.
GtkWindow* Application::create_window(const config::WindowDefinition& d) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(state_->app));
  gtk_window_set_title(window, d.title.c_str());
  gtk_window_set_default_size(window, d.width, d.height);
  GdkGeometry hints{};
  hints.min_width = d.min_width;
  hints.min_height = d.min_height;
  // The flag says which fields of the geometry count, so the ones left at zero set no limit.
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
    // The visual has to be chosen before the window is realized. Where the screen offers none with
    // alpha, the window keeps its default visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> scripts{bridge_script(state_->token, state_->event_type)};
#ifdef VELK_TEST_HOOKS
  scripts.push_back(test_bridge_script());
#endif
  for (const auto& text : scripts) {
    // Injected into the top frame only and before the page's own scripts run, so the page finds
    // the bridge ready while documents in inner frames do not get it. The null lists put no limit
    // on addresses.
    WebKitUserScript* script = webkit_user_script_new(
        text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(content, "velkSignal");
  // The handler gets its own copy of the label, since the definition may not outlive the window.
  // The closure's destroy function frees it when the connection ends.
  g_signal_connect_data(content, "script-message-received::velkSignal",
                        G_CALLBACK(on_page_signal), g_strdup(d.label.c_str()),
                        [](gpointer label, GClosure*) { g_free(label); }, GConnectFlags(0));
  WebKitWebView* view = make_web_view(content);
  g_object_unref(content);
  // GDK wants colours from 0 to 1, so a channel of 51 becomes 0.2. A transparent window gets alpha
  // 0 whatever the definition's alpha says.
  GdkRGBA background{d.background.r / 255.0, d.background.g / 255.0, d.background.b / 255.0,
                     d.transparent ? 0.0 : d.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  // A window whose page handles drops itself (the capture window) gets no native drop handling.
  if (d.drag_drop_enabled) attach_file_drops(view);
  attach_printing(view);
  attach_script_dialogs(view);
  watch_caret_input(GTK_WIDGET(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
  {
    std::lock_guard lock(state_->windows_mutex);
    // Labels must be unique: a second window with the same label would take over the record, and
    // the first could no longer be found.
    state_->windows[d.label] = WindowRecord{d.label, window, view, false};
  }

  // The hook sees the window recorded but neither loading nor shown by this method, so it can
  // still adjust it unseen.
  if (state_->hooks.on_window_created) state_->hooks.on_window_created(d.label, window);
  std::string url = std::string(assets::kAssetOrigin) + "/" + d.url;
#ifdef VELK_DEV_BUILD
  // No slash is added here, so the variable's value has to end in one.
  if (const char* dev = g_getenv("VELK_DEV_SERVER")) url = std::string(dev) + d.url;
#endif
  webkit_web_view_load_uri(view, url.c_str());
  if (d.label == "main") {
    trace_start_step("main-load-requested");
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       trace_start_step("main-mapped");
                       return FALSE;
                     }),
                     nullptr);
    // Connected after the default handler, so a step is traced once the view has drawn itself.
    g_signal_connect_after(view, "draw", G_CALLBACK(on_main_view_drawn), nullptr);
  }
  if (d.ignore_cursor) {
    // The input shape needs the window's GDK window, which exists from realize on. An empty region
    // lets pointer input fall through to whatever lies beneath. This must be connected before the
    // show below, which realizes the window.
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       cairo_region_t* empty = cairo_region_create();
                       gtk_widget_input_shape_combine_region(widget, empty);
                       cairo_region_destroy(empty);
                     }),
                     nullptr);
  }
  // A window defined as not visible still loads its page and waits to be shown later.
  if (d.visible) gtk_widget_show(GTK_WIDGET(window));
  return window;
}

void Application::destroy_window(std::string_view label) {
  GtkWindow* w = window(label);
  // Closes without asking; on_window_destroyed then removes the record. request_close is the way
  // that lets the hook and the page object.
  if (w) gtk_widget_destroy(GTK_WIDGET(w));
}

void Application::set_page_handles_close(std::string_view label, bool handles) {
  auto it = state_->windows.find(label);
  if (it != state_->windows.end()) it->second.page_handles_close = handles;
}

void Application::request_close(std::string_view label) {
  // Goes through delete-event, so on_delete_event decides whether the window really closes.
  if (GtkWindow* w = window(label)) gtk_window_close(w);
}

std::vector<std::string> Application::opened_outside_in_tests() const {
  return state_->opened_outside;
}

bool Application::open_inspector(std::string_view label) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  // Depends on the developer extras that make_web_view switches on.
  webkit_web_inspector_show(webkit_web_view_get_inspector(view));
  return true;
}

bool Application::reload_page(std::string_view label) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  webkit_web_view_reload(view);
  return true;
}

bool Application::restart_page(std::string_view label) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  // Ending the process loses nothing the page could still save: its thread is stuck.
  webkit_web_view_terminate_web_process(view);
  // The reload brings up a new web process, and the content manager injects the bridge scripts
  // into the fresh page again.
  webkit_web_view_reload(view);
  return true;
}

bool Application::set_page_background(std::string_view label, const config::Rgba& c) {
  WebKitWebView* view = web_view(label);
  if (!view) return false;
  // Alpha is taken as given here, also for a window that was created transparent.
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  return true;
}

void Application::run_on_main(std::function<void()> task) {
  // Called on the main thread while the loop runs, the task is carried out before this returns;
  // from another thread it is queued. The heap copy lets it outlive the caller, and the destroy
  // function frees it in both cases.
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
  // The script is built on the calling thread and owned by the task, so the caller's strings may
  // go away at once. The windows are walked only on the main thread.
  run_on_main([script = page_event_script(event, payload_json)] {
    for (const auto& [label, record] : S().windows) run_delivery(record.view, script);
  });
}

void Application::emit_to(std::string_view label, std::string_view event,
                          std::string_view payload_json) {
  run_on_main([script = page_event_script(event, payload_json), label = std::string(label)] {
    // The label is looked up when the task runs, so a message for a window that has closed in the
    // meantime is dropped.
    if (WebKitWebView* view = Application::instance().web_view(label)) run_delivery(view, script);
  });
}

void Application::send_channel(std::string_view label, int64_t channel_id,
                               std::string_view payload_json) {
  run_on_main([script = channel_script(S().event_type, channel_id, payload_json), label = std::string(label)] {
    if (WebKitWebView* view = Application::instance().web_view(label)) run_delivery(view, script);
  });
}

void Application::quit(int status) {
  // Kept for run to return, since g_application_quit takes no status.
  state_->exit_status = status;
  if (state_->app) g_application_quit(G_APPLICATION(state_->app));
}

int Application::run(int argc, char** argv, config::AppContext context, Hooks hooks) {
  State& s = *state_;
  s.context = std::move(context);
  s.hooks = std::move(hooks);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  s.options = parse_framework_options(arguments);
  // Both values are made once per run and must be set before the first window, because
  // create_window writes them into the bridge script.
  s.token = random_token();
  s.event_type = "velk-native-" + random_token();

  follow_desktop_accessibility();
  follow_rendering_device();
  // Window placement, the cursor position and global key grabs need X11.
  gdk_set_allowed_backends("x11");
  // Test and automation runs are always their own instance; otherwise their command line would go
  // to a program that is already running.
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
  // HANDLES_COMMAND_LINE sends each launch to on_command_line instead of the activate signal.
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  std::string id(s.context.manifest.identifier);
  s.app = gtk_application_new(id.c_str(), flags);
  // Runs after GtkApplication's own start-up, which started GTK.
  g_signal_connect(s.app, "startup", G_CALLBACK(+[](GApplication*, gpointer) {
                     after_toolkit_started();
                     follow_desktop_caret();
                     trace_start_step("gtk-started");
                   }),
                   nullptr);
  trace_start_step("gtk-application");
  g_signal_connect(s.app, "command-line", G_CALLBACK(on_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(s.app), argc, argv);
  // The main loop has ended, but the application object and the profile lock are still held while
  // the hooks run.
  common::run_shutdown_hooks();
  g_object_unref(s.app);
  s.app = nullptr;
  if (s.lock_fd >= 0) ::close(s.lock_fd);
  // A failure reported by GApplication wins; otherwise the status given to quit counts, so after
  // quit(3) and a clean loop this returns 3.
  return status != 0 ? status : s.exit_status;
}

}  // namespace velk::framework
