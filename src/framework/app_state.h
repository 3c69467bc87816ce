// The application's state and what the framework's own files share: the window registry,
// running a script in a page, and the entry points of the scheme channel, file drops and
// test hooks. Internal to src/framework: it brings GTK and WebKit in.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.h"

namespace velk::framework {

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
  std::string event_type;  // the DOM event type that carries native events into the pages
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

inline Application::State& app_state() { return FrameworkAccess::state(); }

// The label of the window that shows `view`; empty when none does.
std::string label_of(WebKitWebView* view);

// Runs a script in a page and ignores its result. Main thread only.
void run_script(WebKitWebView* view, std::string_view script);
// The script that hands `event` with `payload_literal` to a page's listeners.
std::string page_event_script(std::string_view event, std::string_view payload_literal);
// Runs an event or channel script (page_scripts.h) in the page's delivery world. Main thread only.
void run_delivery(WebKitWebView* view, std::string_view script);

// The asset scheme: GET serves the asset table, POST to /__ipc/<name> is a command call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer);

// Reports files dragged from other programs onto the view to its page.
void attach_file_drops(WebKitWebView* view);

// window.print() in the page: the print operation on the page's paper, through the dialog.
void attach_printing(WebKitWebView* view);

#ifdef VELK_TEST_HOOKS
// The test program's page also has the bridge as the global `window.__VELK_IPC__`, which the
// in-app tests, the WebDriver flows and the benchmarks use.
std::string test_bridge_script();
// --run-tests=FILE: runs the test file in the main window's page, prints and quits.
void run_tests(WebKitWebView* view);
// --automation: a WebDriver session drives the main window.
void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer);
#endif

}  // namespace velk::framework
