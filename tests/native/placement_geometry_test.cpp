/*
 * Checks the arithmetic and decisions behind window placement without opening a window. Snapshots
 * built by window_at go into plan_clamp, and the tests read the returned plan: its outcome, an
 * optional move, an optional resize and the log lines. Further tests cover the order of the steps
 * that reveal a window, the choice whether to save its state, and the JSON that stores that state.
 * Most tests walk a table of cases, so a new rule usually means a new row. The log file tests work
 * on disk, in a temporary directory of their own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "placement/window_geometry.h"

namespace {

using namespace velk::placement;

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

// Halves show the rounding rule: 5 * 0.5 = 2.5 gives 3 and -2.5 gives -3, where rounding to even
// would give 2 and -2. NaN becomes 0, and values beyond 32 bits, infinities included, stop at the
// nearest limit.
TEST(PlacementScaled, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double length, scale;
    int32_t expected;
  };
  const Case cases[] = {
      {900, 1.0, 900},    {600, 1.0, 600},      {900, 1.5, 1350},  {600, 1.5, 900},
      {1200, 1.5, 1800},  {760, 1.5, 1140},     {900, 1.25, 1125}, {760, 1.25, 950},
      {900, 1.75, 1575},  {5, 0.5, 3},          {-5, 0.5, -3},     {1, 0.5, 1},
      {900, std::nan(""), 0}, {900, INFINITY, kMax32}, {900, -INFINITY, kMin32},
      {1e10, 1.0, kMax32}, {-1e10, 1.0, kMin32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaled(c.length, c.scale), c.expected) << c.length << " x " << c.scale;
  }
}

TEST(PlacementScaled, LogicalPhysicalConversions) {
  // Position and size are both scaled, and negative coordinates are valid, as on a monitor left of
  // or above the main one: -20 * 1.5 = -30.
  EXPECT_EQ(to_physical(Rect{10, -20, 1200, 760}, 1.5), (Rect{15, -30, 1800, 1140}));
  EXPECT_EQ(to_logical(Rect{15, -30, 1800, 1140}, 1.5), (Rect{10, -20, 1200, 760}));
  // 101 * 1.25 = 126.25 gives 126 and 3 * 1.25 = 3.75 gives 4. The way back, 100.8 and 3.2, rounds
  // to the starting values 101 and 3.
  EXPECT_EQ(to_physical(Size{101, 3}, 1.25), (Size{126, 4}));
  EXPECT_EQ(to_logical(Size{126, 4}, 1.25), (Size{101, 3}));
  // A broken scale factor does not turn sizes into zero or garbage.
  EXPECT_EQ(to_logical(Size{800, 600}, 0.0), (Size{800, 600}));
  // NaN needs its own case, because it compares unequal to zero and slips past a plain test for 0.
  EXPECT_EQ(to_logical(Size{800, 600}, std::nan("")), (Size{800, 600}));
}

// Gives the queried values a known answer, so that a test can reset a single one to imitate a
// failed query. primary_monitor stays unset, which lets a snapshot without a current monitor count
// as having none.
WindowSnapshot window_at(Point position, Size outer, std::optional<Size> inner, Rect work,
                         double scale = 1.0) {
  WindowSnapshot snapshot;
  snapshot.fullscreen = false;
  snapshot.maximized = false;
  snapshot.decorated = false;
  snapshot.outer_position = position;
  snapshot.outer_size = outer;
  snapshot.inner_size = inner;
  snapshot.current_monitor = WorkArea{work, scale};
  return snapshot;
}

TEST(PlacementClamp, FitsTheWindowIntoItsWorkArea) {
  struct Case {
    const char* name;
    WindowSnapshot window;
    // Empty means the plan leaves the position alone; the same goes for the size below.
    std::optional<Point> move_to;
    std::optional<Size> resize_inner_to;
    bool too_small;
  };
  const Rect full_hd{0, 0, 1920, 1080};
  // The minimum inner size is 900x600 and the reset size 1200x760, both multiplied by the scale.
  // The frame is outer minus inner size, and the work area limits the outer size. In the case with
  // an 800x600 inner size the frame is 200x30: 1200 + 200 exceeds 1280, so the inner width becomes
  // 1280 - 200 = 1080, and the height 720 - 30 = 690. Positions are then limited so that the final
  // outer size fits: 1920 - 1000 = 920 is the largest x for a window 1000 wide.
  const Case cases[] = {
      {"inner 899x700 at scale 1 gets the reset size",
       window_at({100, 100}, {899, 700}, Size{899, 700}, full_hd), std::nullopt,
       Size{1200, 760}, true},
      {"inner 900x600 at scale 1 is left alone",
       window_at({100, 100}, {900, 600}, Size{900, 600}, full_hd), std::nullopt, std::nullopt,
       false},
      {"scale 1.5: 1349 wide is too small, reset is 1800x1140 plus the frame",
       window_at({50, 50}, {1351, 930}, Size{1349, 900}, {0, 0, 3840, 2160}, 1.5),
       std::nullopt, Size{1800, 1140}, true},
      {"scale 1.5: 1350x900 is the minimum",
       window_at({50, 50}, {1352, 930}, Size{1350, 900}, {0, 0, 3840, 2160}, 1.5),
       std::nullopt, std::nullopt, false},
      {"scale 1.25: 1124 wide is too small",
       window_at({0, 0}, {1124, 800}, Size{1124, 800}, {0, 0, 2560, 1440}, 1.25),
       std::nullopt, Size{1500, 950}, true},
      {"frameless 1600x900 at (100,50) in a 1280x720 work area",
       window_at({100, 50}, {1600, 900}, Size{1600, 900}, {0, 0, 1280, 720}), Point{0, 0},
       Size{1280, 720}, false},
      {"reset size larger than the work area is limited to it, frame kept",
       window_at({0, 0}, {1000, 630}, Size{800, 600}, {0, 0, 1280, 720}, 1.0), std::nullopt,
       Size{1080, 690}, true},
      {"scale 2 reset on a small work area keeps the frame inside it",
       window_at({300, 300}, {1000, 700}, Size{1000, 700}, {0, 0, 1920, 1080}, 2.0),
       Point{0, 0}, Size{1920, 1080}, true},
      {"left of the work area moves to its left edge",
       window_at({1920 - 300, 100}, {1000, 700}, Size{1000, 700}, {1920, 0, 1920, 1080}),
       Point{1920, 100}, std::nullopt, false},
      {"200 px past the right edge moves 200 px left",
       window_at({1120, 100}, {1000, 700}, Size{1000, 700}, full_hd), Point{920, 100},
       std::nullopt, false},
      {"above and below: top edge and bottom edge",
       window_at({10, -40}, {1000, 700}, Size{1000, 700}, {0, 30, 1920, 1050}), Point{10, 30},
       std::nullopt, false},
      {"past the bottom moves up to end at the bottom edge",
       window_at({10, 600}, {1000, 700}, Size{1000, 700}, {0, 30, 1920, 1050}), Point{10, 380},
       std::nullopt, false},
      {"unknown inner size: frame 0 and the size is always set",
       window_at({10, 10}, {1000, 700}, std::nullopt, full_hd), std::nullopt,
       Size{1000, 700}, false},
      {"unknown inner size on a too small work area",
       window_at({10, 10}, {1000, 700}, std::nullopt, {0, 0, 800, 600}), Point{0, 0},
       Size{800, 600}, false},
      {"a degenerate work area still gives at least 1x1",
       window_at({10, 10}, {1000, 700}, Size{1000, 700}, {5, 5, 0, -10}), Point{5, 5},
       Size{1, 1}, false},
      {"positions at the ends of the 32-bit range do not overflow",
       window_at({kMax32, kMin32}, {1000, 700}, Size{1000, 700}, full_hd), Point{920, 0},
       std::nullopt, false},
  };
  // Both log lines are expected for each fitted window, even when nothing has to be moved or
  // resized.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClampPlan plan = plan_clamp(c.window);
    EXPECT_EQ(plan.outcome, ClampOutcome::fitted);
    EXPECT_EQ(plan.move_to, c.move_to);
    EXPECT_EQ(plan.resize_inner_to, c.resize_inner_to);
    EXPECT_EQ(plan.too_small, c.too_small);
    EXPECT_TRUE(plan.log_before.has_value());
    EXPECT_TRUE(plan.log_after.has_value());
  }
}

TEST(PlacementClamp, LeavesFullscreenUnknownAndFillingMaximizedWindowsAlone) {
  const Rect work{0, 0, 1920, 1080};
  // The position and size would both be corrected in an ordinary window, so an empty plan shows
  // that the early exit was taken.
  WindowSnapshot fullscreen = window_at({-500, -500}, {100, 100}, Size{100, 100}, work);
  fullscreen.fullscreen = true;
  fullscreen.maximized = true;
  ClampPlan plan = plan_clamp(fullscreen);
  EXPECT_EQ(plan.outcome, ClampOutcome::fullscreen);
  EXPECT_FALSE(plan.saw_maximized);  // the fullscreen test comes first
  EXPECT_FALSE(plan.move_to || plan.resize_inner_to || plan.log_before || plan.log_after);

  WindowSnapshot no_monitor = window_at({-500, -500}, {100, 100}, Size{100, 100}, work);
  no_monitor.current_monitor.reset();
  plan = plan_clamp(no_monitor);
  EXPECT_EQ(plan.outcome, ClampOutcome::no_monitor);
  // The alternatives are joined so that a single present value fails the check.
  EXPECT_FALSE(plan.move_to || plan.resize_inner_to || plan.log_before);

  WindowSnapshot no_position = window_at({-500, -500}, {100, 100}, Size{100, 100}, work);
  no_position.outer_position.reset();
  // Setting this shows that the maximized state is still reported when the missing position ends
  // the planning.
  no_position.maximized = true;
  plan = plan_clamp(no_position);
  EXPECT_EQ(plan.outcome, ClampOutcome::no_geometry);
  EXPECT_TRUE(plan.saw_maximized);
  EXPECT_FALSE(plan.move_to || plan.resize_inner_to || plan.log_before);

  // The primary monitor stands in for an unknown current one.
  WindowSnapshot primary_only = no_monitor;
  // The same off-screen window is now fitted against this area, so it moves from (-500,-500) to
  // its corner.
  primary_only.primary_monitor = WorkArea{{0, 0, 1280, 720}, 1.0};
  plan = plan_clamp(primary_only);
  EXPECT_EQ(plan.outcome, ClampOutcome::fitted);
  EXPECT_EQ(plan.move_to, (Point{0, 0}));

  // A failed fullscreen query counts as not fullscreen.
  WindowSnapshot unknown_fullscreen = window_at({-5, 0}, {1000, 700}, Size{1000, 700}, work);
  unknown_fullscreen.fullscreen.reset();
  // The window is moved from x = -5 to 0, which happens just when it is treated as an ordinary
  // one.
  EXPECT_EQ(plan_clamp(unknown_fullscreen).move_to, (Point{0, 0}));
}

TEST(PlacementClamp, MaximizedToleranceIsSixteenPixels) {
  // With a tolerance of 16, a maximized window counts as filling this area from 1920 - 16 = 1904
  // by 1048 - 16 = 1032 upwards.
  const Rect work{0, 32, 1920, 1048};
  // Ten pixels short in both directions, so it is left alone, although (-4,30) lies outside the
  // work area.
  WindowSnapshot near_full = window_at({-4, 30}, {1910, 1038}, Size{1910, 1038}, work);
  near_full.maximized = true;
  ClampPlan plan = plan_clamp(near_full);
  EXPECT_EQ(plan.outcome, ClampOutcome::filling_maximized);
  EXPECT_TRUE(plan.saw_maximized);
  EXPECT_TRUE(plan.log_before.has_value());
  // The second line describes the target geometry, and a window left alone has none.
  EXPECT_FALSE(plan.log_after.has_value());
  EXPECT_FALSE(plan.move_to || plan.resize_inner_to);

  WindowSnapshot at_tolerance = window_at({-4, 30}, {1904, 1032}, Size{1904, 1032}, work);
  at_tolerance.maximized = true;
  EXPECT_EQ(plan_clamp(at_tolerance).outcome, ClampOutcome::filling_maximized);
  // One pixel less in width than the tolerance allows is enough to have the window fitted.
  WindowSnapshot past_tolerance = window_at({-4, 30}, {1903, 1032}, Size{1903, 1032}, work);
  past_tolerance.maximized = true;
  EXPECT_EQ(plan_clamp(past_tolerance).outcome, ClampOutcome::fitted);
  // Filling the work area is not enough when the window is not maximized.
  EXPECT_EQ(plan_clamp(window_at({0, 32}, {1920, 1048}, Size{1920, 1048}, work)).outcome,
            ClampOutcome::fitted);

  // Twenty pixels short in both directions: still flagged as maximized, but placed like a normal
  // window, with its corner brought back to (0,32).
  WindowSnapshot smaller = window_at({-4, 30}, {1900, 1028}, Size{1900, 1028}, work);
  smaller.maximized = true;
  plan = plan_clamp(smaller);
  EXPECT_EQ(plan.outcome, ClampOutcome::fitted);
  EXPECT_TRUE(plan.saw_maximized);
  EXPECT_EQ(plan.move_to, (Point{0, 32}));
  EXPECT_TRUE(plan.log_after.has_value());
}

TEST(PlacementClampLog, LineFormats) {
  // The frame is 2x30. At scale 1.25 the minimum is 1125x750, so 1000x700 is too small and is
  // reset to 1500x950, or 1502x980 with the frame. The window lies left of and above the work area
  // and moves to its corner.
  WindowSnapshot window = window_at({1120, -3}, {1002, 730}, Size{1000, 700},
                                    {1920, 24, 2560, 1416}, 1.25);
  window.decorated = true;
  ClampPlan plan = plan_clamp(window);
  EXPECT_EQ(*plan.log_before,
            "before pos=(1120,-3) outer=1002x730 inner=1000x700 work=(1920,24)2560x1416 "
            "max=false decorated=true scale=1.25 tooSmall=true\n");
  // The word after is followed by two spaces, which lines its fields up with those of the before
  // line. The newline belongs to the text.
  EXPECT_EQ(*plan.log_after,
            "after  pos=(1920,24) targetOuter=1502x980 targetInner=1500x950 frame=2x30\n");

  // Without an inner size the window cannot be judged too small. The frame counts as 0x0, so inner
  // and outer targets are equal.
  window.inner_size.reset();
  window.decorated.reset();  // a failed query prints false
  window.maximized.reset();
  plan = plan_clamp(window);
  EXPECT_EQ(*plan.log_before,
            "before pos=(1120,-3) outer=1002x730 inner=? work=(1920,24)2560x1416 "
            "max=false decorated=false scale=1.25 tooSmall=false\n");
  EXPECT_EQ(*plan.log_after,
            "after  pos=(1920,24) targetOuter=1002x730 targetInner=1002x730 frame=0x0\n");
}

TEST(PlacementClampLog, ScaleIsShortestRoundTripWithoutExponent) {
  EXPECT_EQ(format_scale(1.0), "1");
  EXPECT_EQ(format_scale(1.25), "1.25");
  EXPECT_EQ(format_scale(1.5), "1.5");
  EXPECT_EQ(format_scale(2.0), "2");
  EXPECT_EQ(format_scale(0.1), "0.1");
  EXPECT_EQ(format_scale(1.0 / 3.0), "0.3333333333333333");
  // Very small and very large values are written out in full, where the usual shortest form would
  // switch to an exponent.
  EXPECT_EQ(format_scale(1e-7), "0.0000001");
  EXPECT_EQ(format_scale(1e20), "100000000000000000000");
}

TEST(PlacementClampLog, PathFollowsTmpdir) {
  EXPECT_EQ(clamp_log_path(std::nullopt), "/tmp/velk-clamp.log");
  // An empty value is treated like an unset one, and a trailing slash, as in the last case, is not
  // doubled.
  EXPECT_EQ(clamp_log_path(""), "/tmp/velk-clamp.log");
  EXPECT_EQ(clamp_log_path("/run/user/1000"), "/run/user/1000/velk-clamp.log");
  EXPECT_EQ(clamp_log_path("/var/tmp/"), "/var/tmp/velk-clamp.log");
}

class PlacementClampLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velk-placement-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A file that cannot be opened reads as an empty string, so compare with non-empty text to prove
  // that it exists.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};

TEST_F(PlacementClampLogFile, AppendsPrivatelyAndRefusesSymbolicLinks) {
  const std::string log = (dir_ / "velk-clamp.log").string();
  ASSERT_TRUE(append_clamp_log_line(log, "before x\n"));
  // The second call has to add to the file that the first one created, not replace it.
  ASSERT_TRUE(append_clamp_log_line(log, "after  y\n"));
  EXPECT_EQ(read(log), "before x\nafter  y\n");
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  // The log is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::filesystem::path victim = dir_ / "victim.txt";
  // The temporary stream closes here, so the text is complete before the link to the file is made.
  std::ofstream(victim) << "keep";
  const std::filesystem::path planted = dir_ / "planted.log";
  std::filesystem::create_symlink(victim, planted);
  // Following the link would write into the file it names; the call has to fail and leave that
  // file's text unchanged.
  EXPECT_FALSE(append_clamp_log_line(planted.string(), "before z\n"));
  EXPECT_EQ(read(victim), "keep");

  // A directory that does not exist gives false rather than an exception.
  EXPECT_FALSE(append_clamp_log_line((dir_ / "missing" / "x.log").string(), "line\n"));
}

TEST(PlacementReveal, StepsFollowTheStartFlagsAndSavedState) {
  using enum RevealStep;
  struct Case {
    bool background, minimized;
    SavedMaximized saved;
    std::vector<RevealStep> steps;
  };
  // A background start just closes the splash, whatever was saved. Otherwise clamp runs before and
  // after show, and maximize follows the second clamp, so the clamp works on the normal size. A
  // minimized start replaces focus with minimize, and a saved state of no behaves like none.
  const Case cases[] = {
      {false, false, SavedMaximized::none,
       {clamp, show, clamp, focus, schedule_refits, close_splash}},
      {false, false, SavedMaximized::no,
       {clamp, show, clamp, focus, schedule_refits, close_splash}},
      {false, false, SavedMaximized::yes,
       {clamp, show, clamp, maximize, focus, schedule_refits, close_splash}},
      {false, true, SavedMaximized::yes,
       {clamp, show, clamp, maximize, minimize, schedule_refits, close_splash}},
      {false, true, SavedMaximized::none,
       {clamp, show, clamp, minimize, schedule_refits, close_splash}},
      {true, false, SavedMaximized::yes, {close_splash}},
      {true, true, SavedMaximized::none, {close_splash}},
  };
  for (const Case& c : cases) {
    // The vectors are compared element by element, so the order of the steps counts as well as
    // their presence.
    EXPECT_EQ(reveal_steps(c.background, c.minimized, c.saved), c.steps)
        << c.background << c.minimized << static_cast<int>(c.saved);
  }
  // Activation restores a minimized window before showing and focusing it; with false just the
  // splash is closed.
  EXPECT_EQ(activation_steps(true), (std::vector{unminimize, show, focus, close_splash}));
  EXPECT_EQ(activation_steps(false), (std::vector{close_splash}));
  EXPECT_EQ(kRefitDelaysMs, (std::array<int, 3>{250, 1200, 3000}));

  // Of the four combinations tried, the one with all three flags set closes the splash.
  EXPECT_TRUE(splash_should_close_on_load(true, true, true));
  EXPECT_FALSE(splash_should_close_on_load(false, true, true));  // load started only
  EXPECT_FALSE(splash_should_close_on_load(true, true, false));
  EXPECT_FALSE(splash_should_close_on_load(true, false, false));
}

TEST(PlacementWindowState, SaveKeepsAMaximizedStateUntilTheWindowWasSeenMaximized) {
  struct Case {
    SavedMaximized saved;
    std::optional<bool> main_maximized;
    bool seen;
    bool save, mark_seen;
  };
  // Just one combination skips the save: saved as maximized, not maximized now and not yet seen
  // maximized. Saving then would replace the stored true with false before the reveal has
  // maximized the window. The flag is set whenever the window is maximized at the time of the
  // save.
  const Case cases[] = {
      // Before the reveal: saved maximized, window not (yet) maximized, never seen: skip.
      {SavedMaximized::yes, false, false, false, false},
      // Once seen maximized in this run, a later unmaximized window is saved.
      {SavedMaximized::yes, false, true, true, false},
      // Maximized now: saved, and the flag is set.
      {SavedMaximized::yes, true, false, true, true},
      // No main window (or the query failed): saved without the check.
      {SavedMaximized::yes, std::nullopt, false, true, false},
      {SavedMaximized::no, false, false, true, false},
      {SavedMaximized::none, false, false, true, false},
      {SavedMaximized::none, true, false, true, true},
  };
  for (const Case& c : cases) {
    const SaveDecision decision = decide_window_state_save(c.saved, c.main_maximized, c.seen);
    EXPECT_EQ(decision.save, c.save) << static_cast<int>(c.saved) << c.main_maximized.has_value();
    EXPECT_EQ(decision.mark_maximized_seen, c.mark_seen);
  }
}

TEST(PlacementWindowState, ReadsOnlyABooleanMaximizedOfMain) {
  struct Case {
    const char* text;
    SavedMaximized expected;
  };
  // No value is converted: the string "true" and the number 1 both count as none. The same holds
  // for text that is not valid JSON, such as the case without its last brace or the one with the
  // byte FF, which is not valid UTF-8.
  const Case cases[] = {
      {R"({"main":{"width":1200,"height":760,"maximized":true}})", SavedMaximized::yes},
      {R"({"main":{"maximized":false},"capture":{"maximized":true}})", SavedMaximized::no},
      {R"({"main":{"maximized":"true"}})", SavedMaximized::none},
      {R"({"main":{"maximized":1}})", SavedMaximized::none},
      {R"({"main":{}})", SavedMaximized::none},
      {R"({"main":[true]})", SavedMaximized::none},
      {R"({"other":{"maximized":true}})", SavedMaximized::none},
      {R"([{"main":{"maximized":true}}])", SavedMaximized::none},
      {R"({"main":{"maximized":true})", SavedMaximized::none},
      {"", SavedMaximized::none},
      {"{\"main\":{\"maximized\":true,\"n\":\"\xff\"}}", SavedMaximized::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saved_state_maximized(c.text), c.expected) << c.text;
  }
}

TEST(PlacementWindowState, WritesTrackedWindowsAndKeepsOthersFromTheOldFile) {
  EXPECT_TRUE(is_window_state_tracked("main"));
  EXPECT_FALSE(is_window_state_tracked("capture"));
  EXPECT_FALSE(is_window_state_tracked("splash"));

  // The old file holds an outdated main, an untracked splash and a window that current does not
  // know. Just that last one, tools, is carried over.
  const std::string previous =
      R"({"main":{"width":800,"height":600,"x":1,"y":2,"maximized":true,"fullscreen":false},)"
      R"("splash":{"width":160,"height":160},"tools":{"width":300,"height":200,"x":5,"y":6,)"
      R"("maximized":false,"fullscreen":false}})";
  SavedWindowStates current;
  current["main"] = {Point{-1920, 40}, Size{1400, 900}, false, false};
  // Passed in to show that an untracked window is left out even when its current state is known.
  current["capture"] = {Point{0, 0}, Size{500, 300}, false, false};
  const std::string text = serialise_window_states(current, previous);

  // The text is compared exactly, so the indentation, the order of the members and the final
  // newline are all part of the format.
  EXPECT_EQ(text,
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1400,\n"
            "    \"height\": 900,\n"
            "    \"x\": -1920,\n"
            "    \"y\": 40,\n"
            "    \"maximized\": false,\n"
            "    \"fullscreen\": false\n"
            "  },\n"
            "  \"tools\": {\n"
            "    \"width\": 300,\n"
            "    \"height\": 200,\n"
            "    \"x\": 5,\n"
            "    \"y\": 6,\n"
            "    \"maximized\": false,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}\n");
  const SavedWindowStates back = parse_window_states(text);
  // Stops the test here on a wrong count, since at() below throws if main is missing.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("main"), current["main"]);
  EXPECT_EQ(saved_state_maximized(text), SavedMaximized::no);

  // A broken old file is replaced rather than kept or failing the save.
  EXPECT_EQ(parse_window_states(serialise_window_states(current, "{broken")).size(), 1u);
}

TEST(PlacementWindowState, ParsingIsLenientPerMember) {
  // A width of 0 discards the whole size and an x above 2147483647 the whole position, while the
  // valid fullscreen flag of the same window is kept. Entry b is not an object and is skipped,
  // which leaves three windows.
  const SavedWindowStates states = parse_window_states(
      R"({"main":{"width":0,"height":600,"x":3000000000,"y":1,"maximized":"yes","fullscreen":true},)"
      R"("a":{"width":10,"height":20,"x":-2147483648,"y":2147483647},"b":[1,2],"c":{}})");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states.at("main"), (SavedWindowState{std::nullopt, std::nullopt, false, true}));
  // Both ends of the 32-bit range are still accepted as coordinates.
  EXPECT_EQ(states.at("a"),
            (SavedWindowState{Point{kMin32, kMax32}, Size{10, 20}, false, false}));
  // An empty object still yields an entry, filled with the defaults.
  EXPECT_EQ(states.at("c"), SavedWindowState{});
  // Valid JSON of the wrong kind and text that is not JSON both give an empty result.
  EXPECT_TRUE(parse_window_states("[]").empty());
  EXPECT_TRUE(parse_window_states("nonsense").empty());
}

}  // namespace
