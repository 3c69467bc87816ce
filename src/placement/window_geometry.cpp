/*
 * Decides how a window is fitted to its monitor, in which order windows are revealed, and what is
 * saved about them between runs. Apart from appending to the clamp log, the functions are pure:
 * they take snapshots or file text and return plans, step lists, decisions or new text for the
 * caller to act on. plan_clamp works in 64-bit physical pixels, narrows the results at the end and
 * supplies the log lines along with the move and resize. The saved state flows from parsed JSON
 * into the reveal steps and the save decision, and is merged with the previous text when written.
 */
#include "placement/window_geometry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velk::placement {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Limits a 64-bit intermediate to the int32 range instead of letting the conversion wrap.
int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

int32_t round_to_int32(double value) {
  // NaN would pass both comparisons below, and converting it to an integer is undefined, so it is
  // handled first. Infinities and oversized values end at the nearest int32 limit before the cast.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  if (rounded >= static_cast<double>(kInt32Max)) return static_cast<int32_t>(kInt32Max);
  if (rounded <= static_cast<double>(kInt32Min)) return static_cast<int32_t>(kInt32Min);
  return static_cast<int32_t>(rounded);
}

int32_t unscaled(int32_t physical, double scale) {
  // A scale that cannot be divided by leaves the length unchanged.
  if (!std::isfinite(scale) || scale <= 0) return physical;
  return round_to_int32(physical / scale);
}

std::string size_text(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* bool_text(std::optional<bool> value) { return value.value_or(false) ? "true" : "false"; }

std::optional<WorkArea> monitor_of(const WindowSnapshot& window) {
  if (window.current_monitor) return window.current_monitor;
  return window.primary_monitor;
}

}  // namespace

// At scale 1.5 a length of 101 gives 151.5 and becomes 152; -101 becomes -152. Results beyond
// int32 saturate.
int32_t scaled(double logical_length, double scale) {
  return round_to_int32(logical_length * scale);
}

Rect to_physical(const Rect& logical, double scale) {
  return {scaled(logical.x, scale), scaled(logical.y, scale), scaled(logical.width, scale),
          scaled(logical.height, scale)};
}

// Position and size are rounded separately, so a conversion there and back can differ by a pixel.
Rect to_logical(const Rect& physical, double scale) {
  return {unscaled(physical.x, scale), unscaled(physical.y, scale),
          unscaled(physical.width, scale), unscaled(physical.height, scale)};
}

Size to_physical(const Size& logical, double scale) {
  return {scaled(logical.width, scale), scaled(logical.height, scale)};
}

Size to_logical(const Size& physical, double scale) {
  return {unscaled(physical.width, scale), unscaled(physical.height, scale)};
}

// The early exits are ordered: fullscreen, then missing geometry, then missing monitor, then a
// maximized window that already fills the work area. Only the fitted outcome can carry a move or a
// resize, and it may carry neither when the window already fits.
ClampPlan plan_clamp(const WindowSnapshot& window) {
  ClampPlan plan;
  if (window.fullscreen.value_or(false)) {
    plan.outcome = ClampOutcome::fullscreen;
    return plan;
  }
  const bool maximized = window.maximized.value_or(false);
  // Set before the geometry checks, so the maximized state is reported even when the plan ends for
  // lack of a position, size or monitor.
  plan.saw_maximized = maximized;
  if (!window.outer_position || !window.outer_size) {
    plan.outcome = ClampOutcome::no_geometry;
    return plan;
  }
  const std::optional<WorkArea> monitor = monitor_of(window);
  if (!monitor) {
    plan.outcome = ClampOutcome::no_monitor;
    return plan;
  }

  // The 32-bit values are widened so that sums such as wx + ww cannot overflow.
  const int64_t x = window.outer_position->x;
  const int64_t y = window.outer_position->y;
  int64_t w = window.outer_size->width;
  int64_t h = window.outer_size->height;
  const int64_t wx = monitor->area.x;
  const int64_t wy = monitor->area.y;
  const int64_t ww = monitor->area.width;
  const int64_t wh = monitor->area.height;
  const double s = monitor->scale;
  const std::optional<Size> inner = window.inner_size;

  // The limits are logical lengths scaled to this monitor. An unknown inner size never counts as
  // too small.
  plan.too_small = inner && (inner->width < scaled(kMinInnerWidth, s) ||
                             inner->height < scaled(kMinInnerHeight, s));
  // Built before the next exit, so a filling maximized window has a before line but no after line.
  plan.log_before = clamp_log_before_line(*window.outer_position, *window.outer_size, inner,
                                          *monitor, window.maximized, window.decorated,
                                          plan.too_small);

  // A window that reports itself maximized but is smaller than the work area by more than the
  // tolerance goes on to be fitted like a normal one.
  if (maximized && w >= ww - kMaximizedTolerance && h >= wh - kMaximizedTolerance) {
    plan.outcome = ClampOutcome::filling_maximized;
    return plan;
  }
  plan.outcome = ClampOutcome::fitted;

  // The frame is the outer size minus the inner size, and it must be taken before a reset changes
  // w and h. An unknown inner size leaves it at zero.
  int64_t fw = 0;
  int64_t fh = 0;
  if (inner) {
    fw = std::max<int64_t>(w - inner->width, 0);
    fh = std::max<int64_t>(h - inner->height, 0);
    if (plan.too_small) {
      w = scaled(kResetInnerWidth, s) + fw;
      h = scaled(kResetInnerHeight, s) + fh;
    }
  }

  // Example without a reset: work area 1920x1080 at (0,0), outer 2000x1100 at (-50,20), inner
  // 1984x1061. The frame is 16x39, the new outer size 1920x1080, the position (0,0) and the inner
  // target 1904x1041.
  const int64_t nw = std::max<int64_t>(std::min(w, ww), 1);
  const int64_t nh = std::max<int64_t>(std::min(h, wh), 1);
  // The inner max keeps the upper bound from falling below wx, which std::clamp requires. It
  // matters for a work area of width 0, where nw is still 1.
  const int64_t nx = std::clamp(x, wx, std::max(wx + ww - nw, wx));
  const int64_t ny = std::clamp(y, wy, std::max(wy + wh - nh, wy));
  const int64_t target_iw = std::max<int64_t>(nw - fw, 1);
  const int64_t target_ih = std::max<int64_t>(nh - fh, 1);

  const Point new_position{saturate(nx), saturate(ny)};
  const Size new_inner{saturate(target_iw), saturate(target_ih)};
  const Size frame{saturate(fw), saturate(fh)};
  if (new_position != *window.outer_position) plan.move_to = new_position;
  // With no known inner size there is nothing to compare against, so the resize is requested every
  // time.
  if (!inner || new_inner != *inner) plan.resize_inner_to = new_inner;
  plan.log_after = clamp_log_after_line(new_position, new_inner, frame);
  return plan;
}

// A missing or empty tmpdir falls back to /tmp, which also guarantees that back() has a character
// to read. Both "/var/tmp" and "/var/tmp/" give "/var/tmp/velk-clamp.log".
std::string clamp_log_path(std::optional<std::string_view> tmpdir) {
  std::string folder = tmpdir && !tmpdir->empty() ? std::string(*tmpdir) : std::string("/tmp");
  if (folder.back() != '/') folder += '/';
  return folder + "velk-clamp.log";
}

std::string format_scale(double scale) {
  char buffer[400];  // fixed notation of the largest double needs 309 digits
  // Without a precision, to_chars writes the shortest digits that read back as the same number,
  // independent of the locale: 2.0 gives "2" and 1.25 gives "1.25".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, scale, std::chars_format::fixed);
  if (result.ec != std::errc()) return "?";
  return std::string(buffer, result.ptr);
}

// An unknown inner size is written as "?", while unknown maximized and decorated states read as
// "false", the same as a real no.
std::string clamp_log_before_line(Point position, Size outer, std::optional<Size> inner,
                                  const WorkArea& work, std::optional<bool> maximized,
                                  std::optional<bool> decorated, bool too_small) {
  std::string line = "before pos=(" + std::to_string(position.x) + "," +
                     std::to_string(position.y) + ") outer=" +
                     size_text(outer.width, outer.height) + " inner=";
  line += inner ? size_text(inner->width, inner->height) : "?";
  line += " work=(" + std::to_string(work.area.x) + "," + std::to_string(work.area.y) + ")" +
          size_text(work.area.width, work.area.height);
  line += " max=";
  line += bool_text(maximized);
  line += " decorated=";
  line += bool_text(decorated);
  line += " scale=" + format_scale(work.scale);
  line += " tooSmall=";
  line += too_small ? "true" : "false";
  line += '\n';
  return line;
}

std::string clamp_log_after_line(Point position, Size target_inner, Size frame) {
  // The outer size is rebuilt as inner plus frame in 64 bits, since both parts may already be
  // saturated int32 values.
  const int64_t target_width = int64_t{target_inner.width} + frame.width;
  const int64_t target_height = int64_t{target_inner.height} + frame.height;
  return "after  pos=(" + std::to_string(position.x) + "," + std::to_string(position.y) +
         ") targetOuter=" + size_text(target_width, target_height) +
         " targetInner=" + size_text(target_inner.width, target_inner.height) +
         " frame=" + size_text(frame.width, frame.height) + "\n";
}

// O_NOFOLLOW makes the open fail when the file itself is a symbolic link. The mode 0600 applies
// only when the file is created, and an empty line still creates it and returns true.
bool append_clamp_log_line(const std::string& path, std::string_view line) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // write may take only part of the line, so the rest is sent again. An interrupted call is
  // retried, and a result of zero counts as failure so that the loop cannot spin.
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    line.remove_prefix(static_cast<size_t>(written));
  }
  ::close(fd);
  return ok;
}

// A background start only closes the splash. A normal start with a saved maximized state gives
// clamp, show, clamp, maximize, focus, schedule_refits, close_splash; a minimized start puts
// minimize in the place of focus.
std::vector<RevealStep> reveal_steps(bool start_background, bool start_minimized,
                                     SavedMaximized saved) {
  using enum RevealStep;
  if (start_background) return {close_splash};
  std::vector<RevealStep> steps = {clamp, show, clamp};
  if (saved == SavedMaximized::yes) steps.push_back(maximize);
  steps.push_back(start_minimized ? minimize : focus);
  steps.push_back(schedule_refits);
  steps.push_back(close_splash);
  return steps;
}

// Without a main window there is nothing to bring forward, so only the splash is closed.
std::vector<RevealStep> activation_steps(bool main_exists) {
  using enum RevealStep;
  if (!main_exists) return {close_splash};
  return {unminimize, show, focus, close_splash};
}

bool splash_should_close_on_load(bool load_finished, bool main_exists, bool main_visible) {
  return load_finished && main_exists && main_visible;
}

// Saving is refused in one case: the file says maximized, the window answers that it is not, and
// it has not been seen maximized yet. Saving then would overwrite the stored flag. A window that
// gives no answer does not block the save.
SaveDecision decide_window_state_save(SavedMaximized saved, std::optional<bool> main_maximized,
                                      bool maximized_seen) {
  SaveDecision decision;
  // Returned for the caller to remember and pass back as maximized_seen, since this function keeps
  // no state.
  decision.mark_maximized_seen = main_maximized.value_or(false);
  const bool answered_not_maximized = main_maximized.has_value() && !*main_maximized;
  decision.save = !(saved == SavedMaximized::yes && answered_not_maximized && !maximized_seen);
  return decision;
}

// ---------------------------------------------------------------------------------------------
// `.window-state.json`

namespace {

// Malformed text gives nullopt instead of an exception. The text "null" is valid JSON and gives a
// null value, so callers still check for an object.
std::optional<nlohmann::json> parse_json(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<int32_t> int32_member(const nlohmann::json& object, const char* key,
                                    int64_t minimum) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  int64_t value = 0;
  // Unsigned values are compared before conversion, because one above the int64 range would turn
  // negative and could pass as a small number.
  if (it->is_number_unsigned()) {
    const uint64_t unsigned_value = it->get<uint64_t>();
    if (unsigned_value > static_cast<uint64_t>(kInt32Max)) return std::nullopt;
    value = static_cast<int64_t>(unsigned_value);
  } else {
    value = it->get<int64_t>();
  }
  if (value < minimum || value > kInt32Max) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool bool_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Position and size are each taken as a pair: an x without a valid y is ignored, and so is a width
// with a height of 0. A bad pair does not affect the other fields.
SavedWindowState entry_from_json(const nlohmann::json& object) {
  SavedWindowState state;
  const auto x = int32_member(object, "x", kInt32Min);
  const auto y = int32_member(object, "y", kInt32Min);
  if (x && y) state.position = Point{*x, *y};
  const auto width = int32_member(object, "width", 1);
  const auto height = int32_member(object, "height", 1);
  if (width && height) state.size = Size{*width, *height};
  state.maximized = bool_member(object, "maximized");
  state.fullscreen = bool_member(object, "fullscreen");
  return state;
}

// The ordered JSON type keeps the keys in the order they are set here. An unknown size or position
// is left out, which entry_from_json reads back as unknown.
nlohmann::ordered_json entry_to_json(const SavedWindowState& state) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  if (state.size) {
    entry["width"] = state.size->width;
    entry["height"] = state.size->height;
  }
  if (state.position) {
    entry["x"] = state.position->x;
    entry["y"] = state.position->y;
  }
  entry["maximized"] = state.maximized;
  entry["fullscreen"] = state.fullscreen;
  return entry;
}

}  // namespace

// Applied both when reading and when writing, so entries for these two labels in an older file
// disappear at the next save.
bool is_window_state_tracked(std::string_view label) {
  return label != "capture" && label != "splash";
}

// Keeps "not stored" apart from a stored false, which bool_member would merge. Broken text, a
// missing main entry and a maximized value that is not a boolean all give none.
SavedMaximized saved_state_maximized(std::string_view file_text) {
  const std::optional<nlohmann::json> root = parse_json(file_text);
  if (!root || !root->is_object()) return SavedMaximized::none;
  const auto main = root->find("main");
  if (main == root->end() || !main->is_object()) return SavedMaximized::none;
  const auto maximized = main->find("maximized");
  if (maximized == main->end() || !maximized->is_boolean()) return SavedMaximized::none;
  return maximized->get<bool>() ? SavedMaximized::yes : SavedMaximized::no;
}

// Unreadable text gives an empty result, and an entry that is not an object is skipped without
// losing the others.
SavedWindowStates parse_window_states(std::string_view file_text) {
  SavedWindowStates states;
  const std::optional<nlohmann::json> root = parse_json(file_text);
  if (!root || !root->is_object()) return states;
  for (const auto& [label, entry] : root->items()) {
    if (!entry.is_object() || !is_window_state_tracked(label)) continue;
    states[label] = entry_from_json(entry);
  }
  return states;
}

std::string serialise_window_states(const SavedWindowStates& current,
                                    std::string_view previous_text) {
  // Windows found only in the previous text keep their entries, while a current state replaces its
  // whole entry. If the current state has no size, the earlier size is therefore not carried over.
  SavedWindowStates merged = parse_window_states(previous_text);
  for (const auto& [label, state] : current) merged[label] = state;
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, state] : merged) {
    if (is_window_state_tracked(label)) root[label] = entry_to_json(state);
  }
  return root.dump(2) + "\n";
}

}  // namespace velk::placement
