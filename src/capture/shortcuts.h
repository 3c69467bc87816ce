// The two system-wide shortcuts: accelerator texts such as "CommandOrControl+Shift+Space" parsed
// into modifiers and one key, and the pair of registered shortcuts, changed as one step that
// puts the previous pair back when the system refuses a grab.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velk::capture {

enum Modifier : unsigned { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

struct Accelerator {
  unsigned modifiers = 0;
  std::string key;  // the key's GDK name: "space", "a", "F5", "Return"
  bool operator==(const Accelerator&) const = default;
};

// Modifier names and one key joined by "+", in any case and with spaces around the names.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// The accelerator as the key-grab library writes it: "<Ctrl><Shift>space".
std::string grab_string(const Accelerator& accelerator);

// Where shortcuts are registered with the system.
class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;
  virtual void unregister_all() = 0;
  virtual std::expected<void, std::string> register_shortcut(const Accelerator& accelerator) = 0;
};

enum class ShortcutKind { capture, summon };
enum class ShortcutAction { none, summon_main, summon_capture };

class ShortcutRegistry {
 public:
  explicit ShortcutRegistry(ShortcutFacility& facility) : facility_(facility) {}

  // Sets (or, for no text or blank text, clears) one shortcut; an error text when refused, and
  // then both shortcuts stay as they were, registered.
  std::optional<std::string> apply(ShortcutKind kind, std::optional<std::string_view> text);

  // What a press of a registered shortcut does; releases never reach here.
  ShortcutAction on_pressed(const Accelerator& pressed) const;

  std::optional<Accelerator> capture() const;
  std::optional<Accelerator> summon() const;

 private:
  std::optional<std::string> register_pair(const std::optional<Accelerator>& capture,
                                           const std::optional<Accelerator>& summon);

  ShortcutFacility& facility_;
  std::mutex update_;
  mutable std::mutex capture_mutex_, summon_mutex_;
  std::optional<Accelerator> capture_, summon_;
};

// Text trimmed of white space at both ends, Unicode spaces included.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velk::capture
