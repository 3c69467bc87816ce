// Our web-view application framework: windows with a web view, the private asset scheme,
// the command channel from page to native, events from native to page, per-call channels,
// single instance and the test hooks. It knows nothing of notes or workspaces.
//
// Keep this header free of WebKit and JSON headers: it is included widely.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;

namespace velk::framework {

// The one-shot answer of a command call. Safe to use from any thread: the answer is
// delivered on the main thread. A call dropped without an answer is rejected.
class CallResponder {
 public:
  virtual ~CallResponder() = default;
  virtual void resolve_json(std::string json_text) = 0;
  virtual void resolve_bytes(std::vector<uint8_t> bytes) = 0;
  virtual void reject(std::string error) = 0;
};

struct CommandCall {
  std::string name;
  std::string window_label;          // "main", "capture", "splash"; empty if unknown
  std::optional<std::string> json;   // the JSON argument body; nothing for a raw-byte body
  std::vector<uint8_t> bytes;        // the raw-byte body
  // Set when the raw body is the value of this argument key and `json` holds the others.
  std::string raw_key;
  std::shared_ptr<CallResponder> responder;
};

// Answers true when it took the call (and will answer it); false for an unknown name.
using CommandHandler = std::function<bool(CommandCall&)>;

struct LaunchRequest {
  std::vector<std::string> arguments;  // without the program name
  std::string working_directory;
  bool first = true;                   // false for a later launch forwarded to this instance
};

struct Options {
  bool run_tests = false;
  std::string test_file;
  bool automation = false;
};

// Parses the framework's own flags (--run-tests=FILE, --automation) out of argv.
Options parse_framework_options(const std::vector<std::string>& arguments);

struct Hooks {
  CommandHandler dispatch;
  // Runs once on the main thread after the declared windows exist, with this launch.
  std::function<void(const LaunchRequest&)> setup;
  // A later launch handed over to this instance (arguments and working folder).
  std::function<void(const LaunchRequest&)> on_second_instance;
  // A close request of a window; answer true to let it close now.
  std::function<bool(std::string_view label)> on_close_requested;
  std::function<void(std::string_view label)> on_page_loaded;
  // A window was created (its saved state may be restored) or is about to go.
  std::function<void(std::string_view label, GtkWindow* window)> on_window_created;
  std::function<void(std::string_view label)> on_window_closing;
  // A short text the page of a window posted to `window.webkit.messageHandlers.velkSignal`
  // (cheaper than a command: no answer, no request).
  std::function<void(std::string_view label, std::string_view text)> on_page_signal;
};

class Application {
 public:
  static Application& instance();

  // Runs the application; answers the process exit status.
  int run(int argc, char** argv, config::AppContext context, Hooks hooks);

  const config::AppContext& context() const;
  const Options& options() const;
  GtkApplication* gtk_application() const;
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Creates a window with a web view that loads `page` (a path of the asset table).
  GtkWindow* create_window(const config::WindowDefinition& definition);
  void destroy_window(std::string_view label);
  // Shows the web inspector of a window's web view; false when there is no such window.
  bool open_inspector(std::string_view label);
  // In test runs, the addresses that would have been opened in other programs.
  std::vector<std::string> opened_outside_in_tests() const;
  // Reloads a window's page; false when there is no such window.
  bool reload_page(std::string_view label);
  // Ends the process of a window's page (a page stuck in a loop) and loads the page again;
  // false when there is no such window.
  bool restart_page(std::string_view label);
  // The page background of a window's web view (shown before and behind the page).
  bool set_page_background(std::string_view label, const config::Rgba& color);

  // Sends an event to every window, or to one; `payload_json` is JSON text. Any thread.
  void emit(std::string_view event, std::string_view payload_json);
  void emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
  // Sends a message to a channel registered by the page of one window. Any thread.
  void send_channel(std::string_view label, int64_t channel_id, std::string_view payload_json);

  // The page of a window handles its close requests itself (it gets the event
  // "velk:close-requested" and closes or destroys the window when it is done).
  void set_page_handles_close(std::string_view label, bool handles);
  // Raises a close request, as the window's close button does.
  void request_close(std::string_view label);

  // Runs `task` on the main thread (at once when already there).
  static void run_on_main(std::function<void()> task);

  void quit(int status);

 struct State;  // defined where the framework is implemented

 private:
  Application() = default;
  std::unique_ptr<State> state_;
  friend struct FrameworkAccess;
};

}  // namespace velk::framework
