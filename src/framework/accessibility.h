// Whether the desktop asks for accessibility. When it does not, the toolkit's bridge and the
// web process's connection to the accessibility bus stay off, so no accessibility bus or
// registry is started for the program.
#pragma once

#include <optional>
#include <string>

namespace velk::framework {

struct AccessibilityEnvironment {
  std::optional<std::string> no_at_bridge;         // NO_AT_BRIDGE
  std::optional<std::string> at_spi_bus_address;   // AT_SPI_BUS_ADDRESS
  std::optional<std::string> gtk_modules;          // GTK_MODULES
  std::optional<std::string> accessibility_enabled;  // ACCESSIBILITY_ENABLED
  bool toolkit_accessibility = false;  // org.gnome.desktop.interface toolkit-accessibility
  bool screen_reader = false;          // org.gnome.desktop.a11y.applications screen-reader-enabled
  bool bus_says_enabled = false;       // org.a11y.Status IsEnabled or ScreenReaderEnabled
};

enum class AccessibilityPlan {
  leave,       // the environment decides as it stands
  bridge_off,  // set NO_AT_BRIDGE=1 and point the web process at no accessibility bus
};

AccessibilityPlan plan_accessibility(const AccessibilityEnvironment& env);

// Reads the environment, the desktop settings and (only if the accessibility bus already
// runs) its status, and carries out the plan. Call before GTK starts and before any thread.
void follow_desktop_accessibility();

}  // namespace velk::framework
