/*
 * Shows a small frameless, transparent window with an animated mark while the main window is not
 * yet ready. Opening records the window and its start time in one shared record; a tick callback
 * then asks for a redraw each frame, and the draw handler works out opacity and size from the time
 * elapsed. Destroying the window resets the record, so the splash can be opened again. The record
 * has no lock, so everything here belongs on the GTK main thread.
 */
#include "shell/splash.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "framework/framework.h"

namespace velk::shell {

namespace {

constexpr int kWindowSize = 160;
constexpr double kMarkSize = 88;
constexpr double kFadeInSeconds = 0.45;
constexpr double kBreathePeriodSeconds = 2.6;
constexpr double kBreatheDelaySeconds = 0.5;
constexpr double kBreatheLowOpacity = 0.82;

struct Splash {
  GtkWidget* window = nullptr;
  gint64 opened_us = 0;
  guint tick = 0;
};

Splash& splash() {
  static Splash s;
  return s;
}

bool animations_enabled() {
  gboolean enabled = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &enabled, nullptr);
  return enabled;
}

// Opacity of the mark at `seconds` after opening: a fade-in, then a slow breathing.
double mark_opacity(double seconds) {
  // Cubic ease-out: halfway through the fade t is 0.5, giving 1 - 0.125 = 0.875.
  if (seconds < kFadeInSeconds) {
    double t = seconds / kFadeInSeconds;
    return 1 - (1 - t) * (1 - t) * (1 - t);
  }
  if (seconds < kBreatheDelaySeconds) return 1;
  // The phase runs from 0 to 1 per period and starts at full opacity, so breathing joins the fade
  // without a jump. At 1.8 s the phase is 0.5, the cosine is -1 and the opacity reaches its low of
  // 0.82.
  double phase = std::fmod(seconds - kBreatheDelaySeconds, kBreathePeriodSeconds) / kBreathePeriodSeconds;
  return 1 - (1 - kBreatheLowOpacity) * (1 - std::cos(phase * 2 * G_PI)) / 2;
}

void set_source_hex(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
}

// The mark on a 512-unit square: a rounded tile and a "V" of two strokes.
void draw_mark(cairo_t* cr) {
  constexpr double r = 116;
  // Only the corner arcs are given; cairo joins each to the next with a straight edge.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 512 - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, 512 - r, 512 - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, 512 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  set_source_hex(cr, 0xFBFAF5);
  cairo_fill(cr);
  cairo_set_line_width(cr, 92);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 128, 136);
  cairo_line_to(cr, 256, 392);
  set_source_hex(cr, 0x1D1D1F);
  cairo_stroke(cr);
  cairo_move_to(cr, 384, 136);
  cairo_line_to(cr, 256, 392);
  set_source_hex(cr, 0xB7AE9C);
  cairo_stroke(cr);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  // SOURCE replaces the pixels instead of blending, which clears the previous frame to full
  // transparency; OVER is restored for the mark.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  double seconds = (g_get_monotonic_time() - splash().opened_us) / 1e6;
  double opacity = animations_enabled() ? mark_opacity(seconds) : 1;
  // The mark grows with the fade, from 94% of its size to 100%.
  double scale = animations_enabled() && seconds < kFadeInSeconds ? 0.94 + 0.06 * opacity : 1;
  double size = kMarkSize * scale;
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  // The mark is drawn into a group and faded as one picture; fading each shape separately would
  // let the tile show through the strokes.
  cairo_push_group(cr);
  cairo_translate(cr, (width - size) / 2, (height - size) / 2);
  cairo_scale(cr, size / 512, size / 512);
  draw_mark(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, opacity);
  return TRUE;
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

void on_realize(GtkWidget* widget, gpointer) {
  cairo_region_t* empty = cairo_region_create();  // clicks pass through
  gtk_widget_input_shape_combine_region(widget, empty);
  cairo_region_destroy(empty);
}

}  // namespace

void open_splash() {
  if (splash().window) return;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(window, framework::Application::instance().gtk_application());
  gtk_window_set_title(window, "Velk");
  gtk_window_set_default_size(window, kWindowSize, kWindowSize);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_deletable(window, FALSE);
  GtkWidget* widget = GTK_WIDGET(window);
  // The visual with an alpha channel has to be set before the window is realized.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, visual);
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { splash() = {}; }), nullptr);
  splash().window = widget;
  splash().opened_us = g_get_monotonic_time();
  // Without animations no tick is needed, as the mark is drawn at full opacity and size.
  if (animations_enabled()) splash().tick = gtk_widget_add_tick_callback(widget, on_tick, nullptr, nullptr);
  gtk_widget_show(widget);
}

void close_splash() {
  // The destroy handler clears the record, so a repeated call does nothing.
  if (splash().window) gtk_widget_destroy(splash().window);
}

bool splash_open() { return splash().window != nullptr; }

}  // namespace velk::shell
