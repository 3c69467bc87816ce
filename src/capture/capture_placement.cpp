/*
 * Decides where a summoned window belongs, using only rectangle arithmetic and no state. The
 * cursor's monitor takes precedence, and a window that is already well placed is left where it is.
 */
#include "capture/capture_placement.h"

#include <algorithm>

namespace velk::capture {

namespace {

// With monitors spanning 0 to 1920 and 1920 to 3840, x = 1920 lies only in the second by the
// exclusive test but in both by the inclusive one, where the first listed wins.
bool contains(const Rect& m, Point p, bool inclusive) {
  if (inclusive) return m.x <= p.x && p.x <= m.x + m.width && m.y <= p.y && p.y <= m.y + m.height;
  return m.x <= p.x && p.x < m.x + m.width && m.y <= p.y && p.y < m.y + m.height;
}

std::optional<std::size_t> first_holding(std::span<const Rect> monitors, Point p, bool inclusive) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (contains(monitors[i], p, inclusive)) return i;
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> monitor_at(std::span<const Rect> monitors, Point p) {
  return first_holding(monitors, p, false);
}

std::optional<std::size_t> monitor_at_inclusive(std::span<const Rect> monitors, Point p) {
  return first_holding(monitors, p, true);
}

bool visible_enough(std::span<const Rect> monitors, const Rect& w) {
  const std::int32_t need_x = std::min(w.width, 48), need_y = std::min(w.height, 48);
  return std::ranges::any_of(monitors, [&](const Rect& m) {
    // Negative when the two are apart. A window at x = 1880, 400 wide, overlaps a monitor ending
    // at 1920 by 40, short of 48.
    const std::int32_t across = std::min(w.x + w.width, m.x + m.width) - std::max(w.x, m.x);
    const std::int32_t down = std::min(w.y + w.height, m.y + m.height) - std::max(w.y, m.y);
    return across >= need_x && down >= need_y;
  });
}

Point centred_on(const Rect& m, std::int32_t width, std::int32_t height) {
  return {m.x + (m.width - width) / 2, m.y + (m.height - height) / 2};
}

std::optional<Point> summon_position(const Rect& window, std::span<const Rect> monitors,
                                     std::optional<std::size_t> primary,
                                     std::optional<Point> cursor) {
  if (monitors.empty()) return std::nullopt;
  const Point here{window.x, window.y};
  const bool seen = visible_enough(monitors, window);
  // A cursor that lies on no monitor is treated like a missing cursor.
  if (auto m = cursor ? monitor_at(monitors, *cursor) : std::nullopt) {
    const Point centre{window.x + window.width / 2, window.y + window.height / 2};
    if (contains(monitors[*m], centre, false) && seen) return here;
    return centred_on(monitors[*m], window.width, window.height);
  }
  if (seen) return here;
  // A primary index outside the list falls back to the first monitor.
  const std::size_t target = primary && *primary < monitors.size() ? *primary : 0;
  return centred_on(monitors[target], window.width, window.height);
}

}  // namespace velk::capture
