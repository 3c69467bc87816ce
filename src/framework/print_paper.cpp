/*
 * Turns a page's size and margin text into millimetre figures, and its title into a file name.
 * plan_paper splits the lower-cased size into words, sorts them into orientation, named paper and
 * lengths, and settles the orientation last; css_length_mm reads the single lengths of both size
 * and margin. A size that cannot be read yields no plan, while an unreadable margin only falls
 * back to zeros.
 */
#include "framework/print_paper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

namespace velk::framework {

namespace {

struct NamedPaper {
  // Must be lower case: plan_paper compares it with words that went through lower().
  std::string_view css;
  std::string_view standard;
  // The rows are all portrait, width below height; plan_paper relies on this when it swaps the
  // sides for landscape.
  double width_mm, height_mm;
};

// The CSS page-size keywords, with their standard (PWG) names.
constexpr NamedPaper kNamedPapers[] = {
    {"a5", "iso_a5", 148, 210},           {"a4", "iso_a4", 210, 297},
    {"a3", "iso_a3", 297, 420},           {"b5", "iso_b5", 176, 250},
    {"b4", "iso_b4", 250, 353},           {"jis-b5", "jis_b5", 182, 257},
    {"jis-b4", "jis_b4", 257, 364},       {"letter", "na_letter", 215.9, 279.4},
    {"legal", "na_legal", 215.9, 355.6},  {"ledger", "na_ledger", 279.4, 431.8},
    {"tabloid", "na_ledger", 279.4, 431.8},
};

constexpr std::pair<std::string_view, double> kUnitsMm[] = {
    {"mm", 1.0}, {"cm", 10.0}, {"in", 25.4}, {"pt", 25.4 / 72}, {"pc", 25.4 / 6}, {"px", 25.4 / 96}, {"q", 0.25},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) out.push_back(std::exchange(current, {}));
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

}  // namespace

std::optional<double> css_length_mm(std::string_view text) {
  std::string value = lower(text);
  double number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || number < 0) return std::nullopt;
  // What follows the number is the unit and must match as a whole: "12.5pt" leaves "pt" and gives
  // 12.5 * 25.4 / 72, about 4.41 mm.
  std::string_view unit(end, value.data() + value.size() - end);
  if (unit.empty()) return number == 0 ? std::optional<double>(0) : std::nullopt;
  for (const auto& [name, factor] : kUnitsMm)
    if (unit == name) return number * factor;
  return std::nullopt;
}

std::optional<PaperPlan> plan_paper(std::string_view size, std::string_view margin) {
  PaperPlan plan;
  std::vector<std::string> parts = words(lower(size));
  if (parts.empty()) return std::nullopt;
  std::optional<bool> landscape;
  std::vector<double> lengths;
  const NamedPaper* named = nullptr;
  for (const auto& part : parts) {
    if (part == "landscape" || part == "portrait") {
      landscape = part == "landscape";
      continue;
    }
    auto known = std::find_if(std::begin(kNamedPapers), std::end(kNamedPapers),
                              [&](const NamedPaper& p) { return p.css == part; });
    if (known != std::end(kNamedPapers)) {
      named = known;
      continue;
    }
    auto length = css_length_mm(part);
    if (!length || *length <= 0) return std::nullopt;
    lengths.push_back(*length);
  }
  if (named && !lengths.empty()) return std::nullopt;
  if (named) {
    plan.standard_name = std::string(named->standard);
    plan.width_mm = named->width_mm;
    plan.height_mm = named->height_mm;
  } else if (lengths.size() == 1 || lengths.size() == 2) {
    plan.width_mm = lengths[0];
    plan.height_mm = lengths.size() == 2 ? lengths[1] : lengths[0];
    // Explicit lengths are turned only when landscape is asked for and they stand upright: "100mm
    // 200mm landscape" becomes 200 by 100.
    if (landscape && plan.width_mm < plan.height_mm) std::swap(plan.width_mm, plan.height_mm);
  } else {
    return std::nullopt;
  }
  // Without a keyword the shape decides, so "297mm 210mm" counts as landscape.
  plan.landscape = landscape.value_or(plan.width_mm > plan.height_mm);
  // Lengths were turned above, so only a named paper swaps here: "letter landscape" becomes 279.4
  // by 215.9.
  if (named && plan.landscape) std::swap(plan.width_mm, plan.height_mm);

  std::vector<double> sides;
  for (const auto& part : words(margin)) {
    auto length = css_length_mm(part);
    if (!length) {
      // An empty list reaches the default case below, which leaves the four zeros of PaperPlan;
      // more than four lengths end there too.
      sides.clear();
      break;
    }
    sides.push_back(*length);
  }
  switch (sides.size()) {
    case 1: plan.margins_mm = {sides[0], sides[0], sides[0], sides[0]}; break;
    case 2: plan.margins_mm = {sides[0], sides[1], sides[0], sides[1]}; break;
    case 3: plan.margins_mm = {sides[0], sides[1], sides[2], sides[1]}; break;
    case 4: plan.margins_mm = {sides[0], sides[1], sides[2], sides[3]}; break;
    default: break;
  }
  return plan;
}

std::string print_file_basename(std::string_view title) {
  constexpr std::size_t kMaxBytes = 200;
  std::string name;
  for (unsigned char c : title) name += (c < 0x20 || c == 0x7f || c == '/' || c == '\\') ? '-' : static_cast<char>(c);
  auto first = name.find_first_not_of(" \t.");
  if (first == std::string::npos) return "output";
  auto last = name.find_last_not_of(" \t");
  name = name.substr(first, last - first + 1);
  if (name.size() > kMaxBytes) {
    // name[cut] is the first byte dropped; while it is a UTF-8 continuation byte, the cut steps
    // back. With 67 three-byte characters (201 bytes) it moves from 200 to 198 and keeps 66 whole
    // ones.
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace velk::framework
