/*
 * Switches the accessibility bridge off for this process through environment variables, unless
 * something shows that the desktop uses it. Evidence is gathered from cheap to costly: the
 * environment, then desktop settings, then D-Bus queries. The same decision function is asked
 * after each stage, and the first sign of use ends the work with nothing changed. The variables
 * affect only code that reads them afterwards, so this has to run before the toolkit and the web
 * view start.
 */
#include "framework/accessibility.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace velk::framework {

namespace {

// An address no bus listens on: WebKit then neither asks the session bus for the
// accessibility bus (which would start it) nor registers the page with it.
constexpr const char* kNoBusAddress = "unix:path=/dev/null/velk-no-accessibility-bus";

// Keeps unset apart from empty: a variable set to "" still yields a value. The copy stays valid
// when the environment is changed later.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Schema and key are both looked up first, because GLib aborts the program when asked for one that
// is not installed. A missing one counts as off.
bool setting_on(const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (!schema) return false;
  bool on = false;
  if (g_settings_schema_has_key(schema, key)) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    on = g_settings_get_boolean(settings, key);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return on;
}

// Asks a running accessibility bus whether it is enabled; starts nothing.
bool running_bus_says_enabled() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool enabled = false;
  // The question goes to the bus daemon itself, so asking does not start the accessibility
  // service. Each call here waits at most one second, and a failure counts as not running.
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
      nullptr, nullptr);
  // g_variant_get writes a gboolean, which is an int, so a C++ bool would be too small to receive
  // it.
  gboolean running = FALSE;
  if (owner) {
    g_variant_get(owner, "(b)", &running);
    g_variant_unref(owner);
  }
  for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
    // Skips both queries when the service is not running, and the second when the first already
    // said yes.
    if (!running || enabled) break;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (!reply) continue;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property arrives wrapped in a variant, and its type is checked because reading a
    // non-boolean as one is an error in GLib.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      enabled = g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return enabled;
}

}  // namespace

// Works on the collected values alone, so it can be called again as more are filled in. Further
// evidence can only turn bridge_off into leave.
AccessibilityPlan plan_accessibility(const AccessibilityEnvironment& e) {
  // Whatever the user or the session already set stays as it is.
  if (e.no_at_bridge || e.at_spi_bus_address) return AccessibilityPlan::leave;
  // GTK_MODULES is a list separated by colons, so the names are searched for anywhere in it, as in
  // "gail:atk-bridge".
  if (e.gtk_modules && (e.gtk_modules->find("atk-bridge") != std::string::npos ||
                        e.gtk_modules->find("gail") != std::string::npos))
    return AccessibilityPlan::leave;
  // Only the exact text "1" counts. With "0" the decision is left to the checks that follow.
  if (e.accessibility_enabled && *e.accessibility_enabled == "1") return AccessibilityPlan::leave;
  if (e.toolkit_accessibility || e.screen_reader || e.bus_says_enabled)
    return AccessibilityPlan::leave;
  return AccessibilityPlan::bridge_off;
}

void follow_desktop_accessibility() {
  AccessibilityEnvironment e;
  e.no_at_bridge = env("NO_AT_BRIDGE");
  e.at_spi_bus_address = env("AT_SPI_BUS_ADDRESS");
  e.gtk_modules = env("GTK_MODULES");
  e.accessibility_enabled = env("ACCESSIBILITY_ENABLED");
  // Returning here saves the settings lookups, and the next check saves the D-Bus round trips.
  if (plan_accessibility(e) == AccessibilityPlan::leave) return;
  e.toolkit_accessibility = setting_on("org.gnome.desktop.interface", "toolkit-accessibility");
  e.screen_reader = setting_on("org.gnome.desktop.a11y.applications", "screen-reader-enabled");
  if (plan_accessibility(e) == AccessibilityPlan::leave) return;
  // Only a bus that is there: without one GLib could try to launch one of its own.
  std::string runtime_bus = std::string(g_get_user_runtime_dir()) + "/bus";
  // Either the session names its bus address or the usual socket exists in the user's runtime
  // folder.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") || g_file_test(runtime_bus.c_str(), G_FILE_TEST_EXISTS))
    e.bus_says_enabled = running_bus_says_enabled();
  if (plan_accessibility(e) == AccessibilityPlan::leave) return;
  // Overwriting loses nothing: this point is reached only when neither variable was set. Child
  // processes started later inherit both.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("AT_SPI_BUS_ADDRESS", kNoBusAddress, 1);
}

}  // namespace velk::framework
