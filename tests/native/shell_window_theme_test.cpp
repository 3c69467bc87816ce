/*
 * Pins two small rules of the window theme: how a colour text is parsed, and how the desktop's
 * dark preference is decided. Both functions are called directly, without a window or a running
 * desktop.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/window_theme.h"

using velk::shell::desktop_prefers_dark;
using velk::shell::parse_window_color;

TEST(WindowColor, ReadsSixHexDigitsOrSaysWhatIsWrong) {
  struct Case {
    std::string text;
    int r, g, b;  // -1: an error is expected
    std::string error;
  };
  // The length is checked before the digits, so a text of the wrong size never reports a bad
  // digit. Signs and inner blanks are listed because common number parsers accept them.
  const Case cases[] = {
      {"#1c1814", 0x1c, 0x18, 0x14, ""},
      {"1C1814", 0x1c, 0x18, 0x14, ""},
      {"  #fbf9f4\n", 0xfb, 0xf9, 0xf4, ""},
      {"#000000", 0, 0, 0, ""},
      {"#fff", -1, 0, 0, "expected #rrggbb"},
      {"#1c181480", -1, 0, 0, "expected #rrggbb"},
      {"##1c1814", -1, 0, 0, "expected #rrggbb"},  // only one "#" is removed
      {"", -1, 0, 0, "expected #rrggbb"},
      {"#ffé00", -1, 0, 0, "expected #rrggbb"},   // six bytes, one of them not ASCII
      {"#1g1814", -1, 0, 0, "invalid digit found in string"},
      {"#1c18-4", -1, 0, 0, "invalid digit found in string"},
      {"#+c1814", -1, 0, 0, "invalid digit found in string"},
      {"#1c 814", -1, 0, 0, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto color = parse_window_color(c.text);
    if (c.r < 0) {
      // Stops on an unexpected success, since `error()` may only be read from a failure.
      ASSERT_FALSE(color) << c.text;
      EXPECT_EQ(color.error(), c.error) << c.text;
      continue;
    }
    ASSERT_TRUE(color) << c.text << ": " << color.error();
    EXPECT_EQ(color->r, c.r) << c.text;
    EXPECT_EQ(color->g, c.g) << c.text;
    EXPECT_EQ(color->b, c.b) << c.text;
    // The text carries no alpha, so the colour is always opaque.
    EXPECT_EQ(color->a, 255) << c.text;
  }
}

TEST(WindowColor, DesktopDarknessPrefersThePortal) {
  // From the portal, 1 means dark and 2 means light, and either overrules GTK.
  EXPECT_TRUE(desktop_prefers_dark(1u, false, "Adwaita"));
  EXPECT_FALSE(desktop_prefers_dark(2u, true, "Adwaita-dark"));
  // No preference from the portal (0) or no portal: GTK decides.
  EXPECT_FALSE(desktop_prefers_dark(0u, false, "Adwaita"));
  EXPECT_TRUE(desktop_prefers_dark(0u, true, "Adwaita"));
  EXPECT_TRUE(desktop_prefers_dark(std::nullopt, false, "Adwaita-dark"));
  EXPECT_TRUE(desktop_prefers_dark(std::nullopt, false, "Adwaita:dark"));
  // "Dark" at the start of a theme name does not count.
  EXPECT_FALSE(desktop_prefers_dark(std::nullopt, false, "Darkness-light"));
}
