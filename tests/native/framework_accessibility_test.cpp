/*
 * Checks the decision made by plan_accessibility: a default environment gives bridge_off, and one
 * sign that the user or desktop wants accessibility gives leave. A single table drives the test,
 * and the row's name is printed when a row fails.
 */
#include <gtest/gtest.h>

#include "framework/accessibility.h"

namespace velk::framework {
namespace {

TEST(Accessibility, BridgeStaysOnWheneverTheDesktopOrUserAsksForIt) {
  struct Case {
    const char* name;
    AccessibilityEnvironment env;
    AccessibilityPlan plan;
  };
  // Each row starts from a default environment and changes one field, so a failure points at that
  // field alone. The module rows show that gtk_modules is searched for atk-bridge in a
  // colon-separated list, not merely tested for being set.
  auto with = [](auto change) {
    AccessibilityEnvironment e;
    change(e);
    return e;
  };
  const Case cases[] = {
      {"nothing asks", {}, AccessibilityPlan::bridge_off},
      {"NO_AT_BRIDGE set by the user", with([](auto& e) { e.no_at_bridge = "0"; }), AccessibilityPlan::leave},
      {"bus address given", with([](auto& e) { e.at_spi_bus_address = "unix:path=/run/a11y"; }), AccessibilityPlan::leave},
      {"bridge module", with([](auto& e) { e.gtk_modules = "canberra-gtk-module:atk-bridge"; }), AccessibilityPlan::leave},
      {"other modules only", with([](auto& e) { e.gtk_modules = "canberra-gtk-module"; }), AccessibilityPlan::bridge_off},
      {"ACCESSIBILITY_ENABLED=1", with([](auto& e) { e.accessibility_enabled = "1"; }), AccessibilityPlan::leave},
      {"ACCESSIBILITY_ENABLED=0", with([](auto& e) { e.accessibility_enabled = "0"; }), AccessibilityPlan::bridge_off},
      {"toolkit setting", with([](auto& e) { e.toolkit_accessibility = true; }), AccessibilityPlan::leave},
      {"screen reader setting", with([](auto& e) { e.screen_reader = true; }), AccessibilityPlan::leave},
      {"running bus enabled", with([](auto& e) { e.bus_says_enabled = true; }), AccessibilityPlan::leave},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_accessibility(c.env), c.plan) << c.name;
}

}  // namespace
}  // namespace velk::framework
