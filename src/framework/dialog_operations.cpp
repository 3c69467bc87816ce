// Message, open and save dialogs. Each answers when the user closes the dialog; the
// page's call waits for it while the rest of the program goes on.
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "framework/call_answer.h"
#include "framework/operation_table.h"

namespace velk::framework {

namespace {

using nlohmann::json;

// Carries one open dialog's state as signal user data, from the function that shows the dialog to
// the handler of its response. The responder held here keeps the call open meanwhile, since a call
// whose responder is dropped unanswered is rejected.
struct PendingDialog {
  std::shared_ptr<CallResponder> responder;
  // Decides the shape of the answer: an array of paths even when one file was picked, or else a
  // single path string.
  bool multiple = false;
  bool directory = false;
  bool yes_no = false;
};

GtkWindow* parent_of(const OperationCall& op) { return Application::instance().window(op.call.window_label); }

// The outer test covers an error from the reader and the inner one an absent key. Both give the
// fallback, so a bad optional argument never fails the call.
std::string optional_text(const OperationCall& op, const char* key, std::string fallback = {}) {
  auto value = op.args.optional_string(key);
  return value && *value ? **value : fallback;
}

// Filters: [{name, extensions: ["md", "txt"]}].
void add_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const auto& entry : filters) {
    // A malformed entry is skipped alone; the filters after it are still added.
    if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
    for (const auto& extension : entry["extensions"])
      if (extension.is_string()) {
        // "md" becomes "*.md", but "*" stays as it is: "*.*" would hide names without a dot.
        std::string pattern = extension.get<std::string>() == "*" ? "*" : "*." + extension.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Taking ownership first frees the state on every way out, cancelling included.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // Stays null, which is what the page gets when the user cancels.
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* f = files; f; f = f->next) {
      // The JSON array makes its own copy of the name, so the C string can be freed straight
      // after. The strings and the list nodes both belong to the caller; g_slist_free below
      // releases only the nodes.
      paths.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    if (pending->multiple)
      answer = paths;
    else if (!paths.empty())
      answer = paths[0];
  }
  // Qualified because the local variable `answer` hides the function of that name.
  framework::answer(*pending->responder, std::move(answer));
  // Drops the reference that gtk_file_chooser_native_new gave to show_chooser; no widget hierarchy
  // owns a native dialog.
  g_object_unref(dialog);
}

#ifdef VELK_TEST_HOOKS
// Test builds: VELK_TEST_SAVE_DIR=<folder> answers a save dialog at once with the default
// name placed in that folder, so in-app tests can export without a person at the dialog.
std::optional<std::string> test_save_answer(const json& options) {
  const char* folder = std::getenv("VELK_TEST_SAVE_DIR");
  if (!folder || !*folder) return std::nullopt;
  std::string name = "untitled";
  // A missing, empty or non-string defaultPath leaves "untitled". With the folder /tmp/out,
  // "/home/a/Notes.md" gives /tmp/out/Notes.md.
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string() && !it->get<std::string>().empty()) {
    gchar* base = g_path_get_basename(it->get<std::string>().c_str());
    name = base;
    g_free(base);
  }
  gchar* path = g_build_filename(folder, name.c_str(), nullptr);
  std::string answer = path;
  g_free(path);
  return answer;
}
#endif

// Serves both open and save. It returns as soon as the dialog is on screen, and
// on_chooser_response later completes the call through the responder.
OperationResult show_chooser(OperationCall& op, GtkFileChooserAction action) {
  bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  auto options = op.args.value("options");
  // Anything but an object counts as no options, so the lookups below find their defaults.
  json o = options && options->is_object() ? *options : json::object();
#ifdef VELK_TEST_HOOKS
  if (save)
    if (auto answer = test_save_answer(o)) return json(*answer);
#endif
  // Saving names exactly one file, so "directory" and "multiple" are ignored there.
  bool directory = !save && o.value("directory", false);
  bool multiple = !save && o.value("multiple", false);
  if (directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  std::string title = o.value("title", std::string(save ? "Save" : directory ? "Open Folder" : "Open"));
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent_of(op), action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, o.value("filters", json::array()));
  // An existing folder is simply opened. Saving to "/home/a/New.md" proposes the name New.md and
  // starts in /home/a if that folder exists. Opening preselects the file, but only when it exists.
  if (auto default_path = o.find("defaultPath"); default_path != o.end() && default_path->is_string()) {
    std::string path = default_path->get<std::string>();
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, path.c_str());
    } else if (save) {
      gchar* folder = g_path_get_dirname(path.c_str());
      gchar* name = g_path_get_basename(path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, folder);
      // The name is proposed even when its folder is missing; the file itself need not exist yet.
      gtk_file_chooser_set_current_name(fc, name);
      g_free(folder);
      g_free(name);
    } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      gtk_file_chooser_set_filename(fc, path.c_str());
    }
  }
  // Owned by the response handler from here on.
  auto* pending = new PendingDialog{op.responder, multiple, directory};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return AnsweredLater{};
}

// message {message, title, kind: "info" | "warning" | "error", buttons: "Ok" | "OkCancel" |
// "YesNo", okLabel, cancelLabel}: true when the user accepted.
OperationResult message(OperationCall& op) {
  // The one required argument: without it the call fails before any dialog is built.
  auto text = op.args.string("message");
  if (!text) return std::unexpected(text.error());
  std::string kind = optional_text(op, "kind", "info");
  std::string buttons = optional_text(op, "buttons", "Ok");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that percent signs in it are not read as format directives. The
  // stock buttons are left out because the labels are set below.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(op), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", text->c_str());
  std::string title = optional_text(op, "title", std::string(Application::instance().context().manifest.product_name));
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  bool two = buttons == "OkCancel" || buttons == "YesNo";
  // The underscore marks the letter that works as the button's keyboard shortcut.
  std::string ok = optional_text(op, "okLabel", buttons == "YesNo" ? "_Yes" : "_OK");
  if (two) {
    std::string cancel = optional_text(op, "cancelLabel", buttons == "YesNo" ? "_No" : "_Cancel");
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* pending = new PendingDialog{op.responder};
  // The leading plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
  // needs.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<PendingDialog> p(static_cast<PendingDialog*>(data));
                     // Closing the window or pressing Escape gives a response other than OK, so it
                     // counts as "false", just like the cancel button.
                     p->responder->resolve_json(response == GTK_RESPONSE_OK ? "true" : "false");
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
  return AnsweredLater{};
}

const OperationRow kRows[] = {
    {"plugin:dialog|message", message},
    {"plugin:dialog|open", [](OperationCall& op) { return show_chooser(op, GTK_FILE_CHOOSER_ACTION_OPEN); }},
    {"plugin:dialog|save", [](OperationCall& op) { return show_chooser(op, GTK_FILE_CHOOSER_ACTION_SAVE); }},
};

}  // namespace

std::span<const OperationRow> dialog_operations() { return kRows; }

}  // namespace velk::framework
