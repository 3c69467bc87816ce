// The floor for any WebKitGTK program here: one window with one web view showing a file's
// text, painted without compositing as Velk paints on a machine without a GPU. Started by
// bench/startup-peers.mjs as the row "bare WebKitGTK view".
//   build/bench/bare_webview FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::ostringstream text;
  if (argc > 1) text << std::ifstream(argv[1], std::ios::binary).rdbuf();
  std::string escaped;
  for (char c : text.str()) {
    if (c == '<') escaped += "&lt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  std::string html = "<!doctype html><body style=\"font:15px sans-serif;white-space:pre-wrap;margin:2em 4em\">" +
                     escaped + "</body>";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "file:///");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
