// The test hooks: --run-tests=FILE runs a test file inside the main window's page and quits
// with its outcome; --automation lets a WebDriver session drive the main window. Only the test
// program (build/velk-test) has them; in the release program this file is empty.
#ifdef VELK_TEST_HOOKS
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "assets/asset_server.h"
#include "framework/app_state.h"
#include "framework/page_scripts.h"

namespace velk::framework {

namespace {

// Runs a test script inside the page and turns its text answer into printed output and an exit
// status, and points a WebDriver session at the existing main view. run_tests reads the file,
// starts a timeout and then sends the script; an unreadable file, the timeout, a script error and
// a normal answer each end in finish_tests, which prints and quits. test_bridge_script builds a
// page script that gives the page's bridge a fixed global name, on the assets origin only.
constexpr int kTestTimeoutSeconds = 120;

// VELK_TEST_TIMEOUT=<seconds> gives a long benchmark probe more time than a test gets.
unsigned test_timeout_seconds() {
  // atoi gives 0 for text that is not a number, so an unset variable, abc, 0 and -5 all fall back
  // to 120, while 600 gives 600.
  const char* value = std::getenv("VELK_TEST_TIMEOUT");
  int seconds = value ? std::atoi(value) : 0;
  return seconds > 0 ? static_cast<unsigned>(seconds) : kTestTimeoutSeconds;
}

void finish_tests(const std::string& output, int failures) {
  std::fputs(output.c_str(), stdout);
  if (!output.empty() && output.back() != '\n') std::fputc('\n', stdout);
  // stdout is block-buffered when it goes to a pipe, so the report is pushed out before the
  // application starts to quit.
  std::fflush(stdout);
  Application::instance().quit(failures == 0 ? 0 : 1);
}

}  // namespace

std::string test_bridge_script() {
  std::string script = R"JS((() => {
  'use strict';
  if (location.origin !== '@ORIGIN@') return;
  let bridge;
  window.dispatchEvent(new CustomEvent('velk-bridge-request', { detail: (b) => { bridge = b; } }));
  if (!bridge) return;
  Object.defineProperty(window, '__VELK_IPC__', { value: bridge, writable: false, configurable: false, enumerable: false });
  // The page's own platform module asks too: it gets the same bridge.
  window.addEventListener('velk-bridge-request', (e) => { if (typeof e.detail === 'function') e.detail(bridge); });
})();)JS";
  // The 8 is the length of the placeholder, and only its first occurrence is replaced. The
  // placeholder must stay in the script: without it find gives npos and replace throws.
  script.replace(script.find("@ORIGIN@"), 8, assets::kAssetOrigin);
  return script;
}

void run_tests(WebKitWebView* view) {
  std::ifstream in(app_state().options.test_file, std::ios::binary);
  if (!in) {
    finish_tests("FAIL runner: cannot read " + app_state().options.test_file + "\n0 passed, 1 failed", 1);
    return;
  }
  std::stringstream source;
  source << in.rdbuf();
  // Started before the script is sent, so a page that never answers still ends the run, as one
  // failure.
  g_timeout_add_seconds(
      test_timeout_seconds(),
      [](gpointer) -> gboolean {
        finish_tests("FAIL runner: no answer within " + std::to_string(test_timeout_seconds()) + " s\n0 passed, 1 failed", 1);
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
        // The first line of the answer is the number of failures and the rest is the report: 2, a
        // newline and some text gives failures = 2, prints the text and exits with 1. With no
        // newline the whole answer is read as the number and nothing is printed.
        auto newline = answer.find('\n');
        int failures = std::atoi(answer.substr(0, newline).c_str());
        finish_tests(newline == std::string::npos ? "" : answer.substr(newline + 1), failures);
      },
      nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velk");
  auto v = app_state().context.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for a web view to drive; it gets the main window's existing one instead of a
  // new one.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     return Application::instance().web_view("main");
                   }),
                   nullptr);
}

}  // namespace velk::framework

#endif  // VELK_TEST_HOOKS
