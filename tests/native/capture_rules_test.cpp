/*
 * Checks where a summoned window goes and how global shortcuts are parsed and registered.
 * Placement is tested as plain arithmetic on two fixed monitors. Shortcut texts go through
 * parse_accelerator, and grab_string turns the result into the form the tests compare. The
 * registry tests run in one sequence against a fake facility, so each step starts from the pair
 * the previous one left.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "capture/capture_placement.h"
#include "capture/shortcuts.h"

using namespace velk::capture;

TEST(CapturePlacement, SummonPositionTable) {
  // The monitors share the edge x = 1920 and differ in height. A 640x200 window centred on the
  // second lands at x = 1920 + (1280 - 640) / 2 = 2240 and y = (1024 - 200) / 2 = 412; on the
  // first it lands at 640, 440.
  const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    Rect window;
    // An index into the monitor list, not a position.
    std::optional<std::size_t> primary;
    std::optional<Point> cursor;
    Point expected;
  };
  // How much must be seen depends on the window size. At x = -600 a 640 wide window shows 40
  // columns and is moved, while a 20x20 window lying wholly on the monitor stays. At x = 1910 that
  // small window has 10 columns on each side of the edge, which is not enough on either.
  const Case cases[] = {
      {"other monitor than the cursor: centred on the cursor's", {100, 100, 640, 200}, 0, Point{2000, 10}, {2240, 412}},
      {"on the cursor's monitor and seen: stays", {100, 100, 640, 200}, 0, Point{5, 5}, {100, 100}},
      {"cursor on the right edge belongs to the next monitor", {100, 100, 640, 200}, 0, Point{1920, 5}, {2240, 412}},
      {"centre on the cursor's monitor but barely seen", {-600, 100, 640, 200}, 0, Point{5, 5}, {640, 440}},
      {"no cursor, off screen: primary", {5000, 5000, 640, 200}, 1, std::nullopt, {2240, 412}},
      {"no cursor, off screen, no primary: first", {5000, 5000, 640, 200}, std::nullopt, std::nullopt, {640, 440}},
      {"no cursor, seen: stays", {1900, 10, 640, 200}, 0, std::nullopt, {1900, 10}},
      {"a small window needs only its own size seen", {1920, 10, 20, 20}, 0, Point{2000, 5}, {1920, 10}},
      {"a small window straddling two monitors is not seen", {1910, 10, 20, 20}, 0, Point{2000, 5}, {2550, 502}},
  };
  for (const auto& c : cases) {
    auto at = summon_position(c.window, two, c.primary, c.cursor);
    ASSERT_TRUE(at) << c.name;
    EXPECT_EQ(*at, c.expected) << c.name;
  }
  // Without monitors there is nowhere to place the window, so the result is empty.
  EXPECT_FALSE(summon_position({0, 0, 10, 10}, {}, std::nullopt, std::nullopt));
  // A new window takes the first monitor holding the cursor with the edges included.
  EXPECT_EQ(monitor_at_inclusive(two, {1920, 5}), 0u);
  // Here the right edge is excluded, so the same point belongs to the second monitor.
  EXPECT_EQ(monitor_at(two, {1920, 5}), 1u);
  // (101 - 50) / 2 is 25.5, and the half pixel is dropped.
  EXPECT_EQ(centred_on({0, 0, 101, 101}, 50, 50), (Point{25, 25}));
}

TEST(CaptureShortcuts, ParsesAcceleratorTexts) {
  struct Case {
    const char* text;
    const char* grab;  // nullptr: refused
  };
  // Case and blanks around the parts do not matter, including the ideographic space U+3000. A text
  // is refused if it has only modifiers, an unknown modifier, an empty part or a function key out
  // of range: F12 passes, F25 does not.
  const Case cases[] = {
      {"CommandOrControl+Shift+Space", "<Ctrl><Shift>space"},
      {" commandorcontrol + shift + space ", "<Ctrl><Shift>space"},
      {"Alt+K", "<Alt>k"},
      {"Ctrl+F12", "<Ctrl>F12"},
      {"\u3000Super+1\u3000", "<Super>1"},
      {"Ctrl+F25", nullptr},
      {"Ctrl+Shift", nullptr},
      {"Hyper+A", nullptr},
      {"Ctrl++", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (!c.grab) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(grab_string(*parsed), c.grab) << c.text;
  }
  EXPECT_EQ(*parse_accelerator("Shift+Ctrl+a"), *parse_accelerator("CmdOrCtrl+SHIFT+A"));
}

namespace {

// Stands in for the system's shortcut grabs. Both containers hold grab strings such as `<Ctrl>j`,
// and `registered` keeps the order of registration, so a comparison shows order and duplicates
// too. Clearing it leaves `held_elsewhere` in force.
class FakeFacility : public ShortcutFacility {
 public:
  std::set<std::string> held_elsewhere;
  std::vector<std::string> registered;
  void unregister_all() override { registered.clear(); }
  std::expected<void, std::string> register_shortcut(const Accelerator& a) override {
    if (held_elsewhere.contains(grab_string(a))) return std::unexpected("already grabbed");
    registered.push_back(grab_string(a));
    return {};
  }
};

}  // namespace

TEST(CaptureShortcuts, AppliesPairsAndRollsBack) {
  FakeFacility facility;
  ShortcutRegistry registry(facility);
  // apply returns nullopt on success and an error text on refusal, so EXPECT_TRUE on its result
  // further down means the shortcut was refused.
  EXPECT_EQ(registry.apply(ShortcutKind::capture, "Ctrl+Shift+Space"), std::nullopt);
  EXPECT_EQ(registry.apply(ShortcutKind::summon, "Alt+V"), std::nullopt);
  EXPECT_EQ(facility.registered, (std::vector<std::string>{"<Ctrl><Shift>space", "<Alt>v"}));

  // The same combination written differently is the same shortcut.
  EXPECT_EQ(registry.apply(ShortcutKind::summon, " shift + ctrl + SPACE"), "捕获快捷键和唤起快捷键不能相同");
  EXPECT_EQ(registry.summon()->key, "v");

  auto bad = registry.apply(ShortcutKind::capture, "Ctrl+Nope");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->starts_with("无法识别的快捷键：")) << *bad;

  // A refused grab puts the previous pair back.
  facility.held_elsewhere.insert("<Ctrl>j");
  EXPECT_EQ(registry.apply(ShortcutKind::capture, "Ctrl+J"), "注册失败（可能已被其他应用占用）：already grabbed");
  EXPECT_EQ(facility.registered, (std::vector<std::string>{"<Ctrl><Shift>space", "<Alt>v"}));
  EXPECT_EQ(registry.capture()->key, "space");

  // A refused summon after a new capture leaves neither new one.
  facility.held_elsewhere.insert("<Alt>x");
  EXPECT_TRUE(registry.apply(ShortcutKind::summon, "Alt+X"));
  EXPECT_EQ(facility.registered, (std::vector<std::string>{"<Ctrl><Shift>space", "<Alt>v"}));

  // Blank text clears one and keeps the other registered.
  EXPECT_EQ(registry.apply(ShortcutKind::capture, "  "), std::nullopt);
  // Clearing what is already cleared succeeds, and nullopt counts the same as blank text.
  EXPECT_EQ(registry.apply(ShortcutKind::capture, std::nullopt), std::nullopt);
  EXPECT_EQ(facility.registered, (std::vector<std::string>{"<Alt>v"}));
  EXPECT_EQ(registry.on_pressed(*parse_accelerator("Alt+V")), ShortcutAction::summon_main);
  EXPECT_EQ(registry.on_pressed(*parse_accelerator("Ctrl+Shift+Space")), ShortcutAction::none);
  EXPECT_EQ(registry.apply(ShortcutKind::capture, "Ctrl+Shift+Space"), std::nullopt);
  EXPECT_EQ(registry.on_pressed(*parse_accelerator("Ctrl+Shift+Space")), ShortcutAction::summon_capture);
}
