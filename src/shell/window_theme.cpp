/*
 * Sets a window's background colour and answers what the desktop prefers: light or dark, and how
 * its caret blinks. A colour goes from text through the parser to a CSS provider on the GTK window
 * and then to the page inside it. The theme answer gathers the portal's setting, GTK's settings
 * and the GTK_THEME variable, and leaves the choice to one plain function. Each command finds its
 * window by the label in its context and answers an error text when there is none.
 */
#include "shell/window_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <charconv>

#include "framework/caret_rest.h"
#include "framework/framework.h"

namespace velk::shell {

using common::CommandArgs;
using common::CommandOutcome;
using nlohmann::json;

namespace {

// The first text is for input of the wrong shape, the second for six characters that are not all
// hex digits.
constexpr std::string_view kExpectedColor = "expected #rrggbb";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
// The portal call blocks its caller, so this bounds how long a theme request can wait for the
// reply.
constexpr int kPortalTimeoutMs = 400;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::expected<unsigned char, std::string> hex_pair(std::string_view pair) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
  // from_chars stops quietly at the first character it cannot use: "1g" gives 1 with `end` at the
  // "g", so the end must be checked as well as the error. Two hex digits reach 255 at most, so the
  // cast below loses nothing.
  if (ec != std::errc() || end != pair.data() + pair.size()) return std::unexpected(std::string(kInvalidDigit));
  return static_cast<unsigned char>(value);
}

// The portal's answer to Settings.Read is a variant wrapped once or twice.
std::optional<uint32_t> portal_color_scheme() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Without auto-start, a portal that is not running gives an error at once, and the caller falls
  // back to GTK's settings.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Each round takes a new reference to the inner value before dropping the outer one. A reply of
  // (<<uint32 1>>) leaves <uint32 1> after the unpacking above, and one round reaches the number.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<uint32_t> scheme;
  // A value of another type counts as no answer.
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return scheme;
}

// The match is exact in case and only at the end: "Adwaita-dark" and "Adwaita:dark" count,
// "Darkly" does not.
bool ends_with_dark(std::string_view name) {
  for (std::string_view suffix : {"-dark", ":dark", "-Dark"})
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
  return false;
}

}  // namespace

// " #1e90ff " is trimmed to "1e90ff" and read in pairs as 30, 144, 255, with alpha 255.
std::expected<config::Rgba, std::string> parse_window_color(std::string_view text) {
  std::string_view s = trim(text);
  // Only one sign is dropped: "##12345" still has six characters here and fails later as an
  // invalid digit.
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::unexpected(std::string(kExpectedColor));
  // The size above counts bytes, so three two-byte characters would pass it; they get the shape
  // error, not the digit error.
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x7f) return std::unexpected(std::string(kExpectedColor));
  config::Rgba color{0, 0, 0, 255};
  unsigned char* channels[] = {&color.r, &color.g, &color.b};
  for (int i = 0; i < 3; ++i) {
    auto value = hex_pair(s.substr(i * 2, 2));
    if (!value) return std::unexpected(value.error());
    *channels[i] = *value;
  }
  return color;
}

bool desktop_prefers_dark(std::optional<uint32_t> portal_scheme, bool gtk_prefer_dark,
                          std::string_view gtk_theme_name) {
  if (portal_scheme == 1u) return true;
  if (portal_scheme == 2u) return false;
  // Reached when the portal gave no answer or a value such as 0. With "Adwaita-dark" as the theme,
  // 0 gives dark, while 2 has already given light.
  return gtk_prefer_dark || ends_with_dark(gtk_theme_name);
}

CommandOutcome set_window_background(const CommandArgs& args, CommandContext& context) {
  auto text = args.string("color");
  if (!text) return std::unexpected(text.error());
  auto color = parse_window_color(*text);
  if (!color) return std::unexpected(color.error());

  auto& app = framework::Application::instance();
  GtkWindow* window = app.window(context.window_label);
  if (!window) return std::unexpected("window not found: " + context.window_label);
  // One provider per window, replaced in place: repeated calls add nothing to the style context.
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "velk-background"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference; ours passes to the window, which releases it when
    // it is destroyed or the data is replaced.
    g_object_set_data_full(G_OBJECT(window), "velk-background", provider, g_object_unref);
  }
  // The finished rule is 37 characters long, so it fits with its closing zero.
  char css[64];
  g_snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", color->r, color->g, color->b);
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(provider, css, -1, &error)) {
    std::string message = error ? error->message : "could not set the window background";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  // The window already has its new colour at this point; an error here concerns only the page.
  if (!app.set_page_background(context.window_label, *color))
    return std::unexpected("webview not found: " + context.window_label);
  return json(nullptr);
}

CommandOutcome system_theme(const CommandArgs&, CommandContext& context) {
  auto& app = framework::Application::instance();
  GtkWindow* window = app.window(context.window_label);
  if (!window) return std::unexpected("window not found: " + context.window_label);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  if (!settings) return std::unexpected("the window has no theme settings");
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  // GTK writes a full gboolean through the pointer, so `prefer_dark` must not be a bool. The name
  // is a copy that has to be freed.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  std::string name = theme_name ? theme_name : "";
  g_free(theme_name);
  // GTK lets this variable override the theme setting, so its value replaces the name,
  // "Adwaita:dark" for example.
  if (const char* env = g_getenv("GTK_THEME")) name = env;
  return json(desktop_prefers_dark(portal_color_scheme(), prefer_dark, name) ? "dark" : "light");
}

CommandOutcome system_caret(const CommandArgs&, CommandContext& context) {
  auto& app = framework::Application::instance();
  GtkWindow* window = app.window(context.window_label);
  // The window is only checked to exist; the caret values do not depend on it.
  if (!window) return std::unexpected("window not found: " + context.window_label);
  // The desktop's values: the program may have stilled WebKit's own caret in GTK's settings.
  framework::DesktopCaret desktop = framework::desktop_caret();
  return json{{"blink", desktop.blink}, {"timeout", desktop.timeout_s}};
}

}  // namespace velk::shell
