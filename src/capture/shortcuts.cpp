/*
 * Parses written shortcuts such as "Ctrl+Shift+A" and keeps two of them, capture and summon,
 * registered with a facility. A change is parsed, checked against the other shortcut and
 * registered before it is stored, so a refused change leaves the stored pair as it was. Changes
 * run one at a time under `update_`, while readers take only the short lock of each stored value
 * and do not wait for a registration. A key press is matched against the stored pair to choose an
 * action.
 */
#include "capture/shortcuts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace velk::capture {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Several spellings share one bit, so "ctrl+control+a" means the same as "ctrl+a". Names are in
// lower case because tokens are lowered before the comparison.
constexpr std::array<std::pair<std::string_view, unsigned>, 12> kModifiers{{
    {"commandorcontrol", kControl}, {"cmdorctrl", kControl}, {"control", kControl},
    {"ctrl", kControl}, {"command", kSuper}, {"cmd", kSuper}, {"super", kSuper},
    {"meta", kSuper}, {"alt", kAlt}, {"option", kAlt}, {"altgr", kAlt}, {"shift", kShift},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kNamedKeys{{
    {"space", "space"}, {"tab", "Tab"}, {"enter", "Return"}, {"return", "Return"},
    {"escape", "Escape"}, {"esc", "Escape"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"del", "Delete"}, {"insert", "Insert"}, {"home", "Home"}, {"end", "End"},
    {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"}, {"down", "Down"},
    {"left", "Left"}, {"right", "Right"}, {"plus", "plus"}, {"minus", "minus"},
    {"printscreen", "Print"}, {",", "comma"}, {".", "period"}, {"/", "slash"},
    {";", "semicolon"}, {"'", "apostrophe"}, {"[", "bracketleft"}, {"]", "bracketright"},
    {"\\", "backslash"}, {"-", "minus"}, {"=", "equal"}, {"`", "grave"},
    {"comma", "comma"}, {"period", "period"}, {"slash", "slash"}, {"backquote", "grave"},
    {"equal", "equal"},
}};

std::optional<std::string> key_name(std::string_view token) {
  const std::string name = lower(token);
  // A single letter or digit is its own key name, in lower case; punctuation goes on to the table
  // below.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  if (name.size() >= 2 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24 && name[1] != '0') return "F" + std::to_string(n);
  }
  for (const auto& [written, gdk] : kNamedKeys)
    if (name == written) return std::string(gdk);
  return std::nullopt;
}

std::optional<unsigned> modifier_bit(std::string_view token) {
  const std::string name = lower(token);
  for (const auto& [written, bit] : kModifiers)
    if (name == written) return bit;
  return std::nullopt;
}

// Lengths of the UTF-8 encodings of the spaces trimmed besides ASCII white space.
bool unicode_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  static constexpr std::array<std::string_view, 15> kSpaces{
      "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u3000", "\u205f"};
  for (auto space : kSpaces) {
    if (text.substr(at).starts_with(space)) {
      length = space.size();
      return true;
    }
  }
  return false;
}

}  // namespace

// Strips from each end until neither ASCII white space nor a listed Unicode space is left, so
// mixed runs go too. The result is a view into the caller's text.
std::string_view trim_unicode_space(std::string_view text) {
  for (;;) {
    std::size_t n = 0;
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    else if (unicode_space_at(text, 0, n)) text.remove_prefix(n);
    else break;
  }
  for (;;) {
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
      continue;
    }
    bool trimmed = false;
    // The listed spaces take two or three bytes in UTF-8, so both lengths are tried from the end.
    for (std::size_t len : {2u, 3u}) {
      std::size_t n = 0;
      // The length must match exactly: for a no-break space followed by "x", the last three bytes
      // start with a two-byte space, and removing three would lose the "x".
      if (text.size() >= len && unicode_space_at(text, text.size() - len, n) && n == len) {
        text.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return text;
}

// Every part before the last "+" must be a modifier and the last part must be a key.
// "Ctrl+Shift+A" gives the control and shift bits with key "a"; a key with no modifier is accepted
// as well.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.empty()) return std::unexpected("empty accelerator");
  std::vector<std::string_view> tokens;
  // A "+" is purely a separator here, so "Ctrl++" yields empty parts and is refused; the plus key
  // is written "Ctrl+plus".
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    tokens.push_back(trim_unicode_space(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].empty()) return std::unexpected("empty part in `" + std::string(text) + "`");
    auto bit = modifier_bit(tokens[i]);
    if (!bit) return std::unexpected("unknown modifier `" + std::string(tokens[i]) + "`");
    accelerator.modifiers |= *bit;
  }
  const std::string_view last = tokens.back();
  if (last.empty()) return std::unexpected("empty part in `" + std::string(text) + "`");
  // Checked before the key lookup so that "Ctrl+Shift" is reported as lacking a key rather than as
  // an unknown one.
  if (modifier_bit(last)) return std::unexpected("`" + std::string(text) + "` has no key");
  auto key = key_name(last);
  if (!key) return std::unexpected("unknown key `" + std::string(last) + "`");
  accelerator.key = *key;
  return accelerator;
}

// Modifiers come out in a fixed order whatever order they were typed in: "shift+ctrl+a" becomes
// "<Ctrl><Shift>a".
std::string grab_string(const Accelerator& a) {
  std::string out;
  if (a.modifiers & kControl) out += "<Ctrl>";
  if (a.modifiers & kAlt) out += "<Alt>";
  if (a.modifiers & kShift) out += "<Shift>";
  if (a.modifiers & kSuper) out += "<Super>";
  return out + a.key;
}

// Replaces everything the facility holds with the given pair and returns a message on refusal.
// When the second is refused the first stays registered, so the caller has to restore the earlier
// pair.
std::optional<std::string> ShortcutRegistry::register_pair(const std::optional<Accelerator>& capture,
                                                           const std::optional<Accelerator>& summon) {
  facility_.unregister_all();
  constexpr std::string_view kRefused = "注册失败（可能已被其他应用占用）：";
  if (capture) {
    if (auto done = facility_.register_shortcut(*capture); !done) return std::string(kRefused) + done.error();
  }
  // An identical second shortcut is not registered twice.
  if (!summon || summon == capture) return std::nullopt;
  if (auto done = facility_.register_shortcut(*summon); !done) return std::string(kRefused) + done.error();
  return std::nullopt;
}

// Sets one shortcut and leaves the other alone; missing or blank text clears it. Returns nothing
// on success, otherwise the message to show.
std::optional<std::string> ShortcutRegistry::apply(ShortcutKind kind, std::optional<std::string_view> text) {
  // Held to the end, so the pair read here cannot be changed by another update before the new one
  // is stored.
  std::lock_guard update(update_);
  const auto current_capture = capture();
  const auto current_summon = summon();
  std::optional<Accelerator> value;
  if (text && !trim_unicode_space(*text).empty()) {
    auto parsed = parse_accelerator(*text);
    // Returning here leaves the facility untouched, since nothing has been unregistered yet.
    if (!parsed) return "无法识别的快捷键：" + parsed.error();
    value = std::move(*parsed);
  }
  auto next_capture = kind == ShortcutKind::capture ? value : current_capture;
  auto next_summon = kind == ShortcutKind::summon ? value : current_summon;
  // One key press could not be told apart between the two actions. Two cleared shortcuts do not
  // count as equal.
  if (next_capture && next_summon && *next_capture == *next_summon) return "捕获快捷键和唤起快捷键不能相同";
  if (auto refused = register_pair(next_capture, next_summon)) {
    // The failed attempt had already unregistered the old pair, so it is registered again; the
    // stored values were not touched.
    register_pair(current_capture, current_summon);
    return refused;
  }
  {
    std::lock_guard lock(capture_mutex_);
    capture_ = std::move(next_capture);
  }
  {
    std::lock_guard lock(summon_mutex_);
    summon_ = std::move(next_summon);
  }
  return std::nullopt;
}

// A cleared shortcut equals no key press, so it cannot trigger its action.
ShortcutAction ShortcutRegistry::on_pressed(const Accelerator& pressed) const {
  if (summon() == pressed) return ShortcutAction::summon_main;
  if (capture() == pressed) return ShortcutAction::summon_capture;
  return ShortcutAction::none;
}

// Returns a copy, which stays valid after the lock is released even if an update replaces the
// stored value.
std::optional<Accelerator> ShortcutRegistry::capture() const {
  std::lock_guard lock(capture_mutex_);
  return capture_;
}

std::optional<Accelerator> ShortcutRegistry::summon() const {
  std::lock_guard lock(summon_mutex_);
  return summon_;
}

}  // namespace velk::capture
