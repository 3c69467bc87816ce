// Where the quick-capture window goes when it is summoned: pure rules over plain rectangles
// (physical pixels), carried out by the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velk::capture {

struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The first monitor holding the point, right and bottom edges excluded.
std::optional<std::size_t> monitor_at(std::span<const Rect> monitors, Point p);
// The same with the right and bottom edges included (a newly created window).
std::optional<std::size_t> monitor_at_inclusive(std::span<const Rect> monitors, Point p);

// Some monitor overlaps the window by at least min(w, 48) × min(h, 48).
bool visible_enough(std::span<const Rect> monitors, const Rect& window);

// The window's position centred on a monitor (halves truncate toward zero).
Point centred_on(const Rect& monitor, std::int32_t width, std::int32_t height);

// The position of an existing window: it stays when it is on the cursor's monitor (or, without
// one, anywhere) and visible enough; else it is centred on the cursor's monitor, the primary
// one or the first. Nothing when there are no monitors.
std::optional<Point> summon_position(const Rect& window, std::span<const Rect> monitors,
                                     std::optional<std::size_t> primary,
                                     std::optional<Point> cursor);

}  // namespace velk::capture
