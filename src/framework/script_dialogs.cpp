/*
 * Answers WebKit's script-dialog signal for alert and confirm with a GTK message box, without
 * blocking. The handler keeps a reference to the script dialog, shows the box and returns; the
 * response callback later stores the answer, closes the script dialog, drops the reference and
 * destroys the box.
 */
#include "framework/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velk::framework {

namespace {

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;  // WebKit's own
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside any window gtk_widget_get_toplevel answers the topmost widget, which need
  // not be a window.
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  const char* title = parent ? gtk_window_get_title(parent) : nullptr;
  gtk_window_set_title(GTK_WINDOW(box), title ? title : "");
  // The user answers after this handler has returned, so the script dialog must be kept alive
  // until the callback drops this reference.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
                     // The answer must be set before the close, which lets the page's script go
                     // on; any response but OK counts as not confirmed.
                     if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                       webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
                     webkit_script_dialog_close(script_dialog);
                     webkit_script_dialog_unref(script_dialog);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void attach_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velk::framework
