// The quick-capture window: one per process, created hidden on first summon and afterwards only
// shown again near the pointer; and the two global shortcuts that summon it and the main window.
#pragma once

#include <optional>
#include <string>

namespace velk::shell {

// Shows (creating when needed) the capture window. Runs on the main thread; callers elsewhere
// post it there.
void summon_capture_window();

// Posts a summon to the main thread and returns at once.
void spawn_capture_window();

// Sets or clears one global shortcut; an error text when refused (the previous pair stays).
std::optional<std::string> set_capture_shortcut(std::optional<std::string> text);
std::optional<std::string> set_summon_shortcut(std::optional<std::string> text);

}  // namespace velk::shell
