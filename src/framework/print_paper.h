// The paper a page asks for in its @page rule (`size` and `margin`), turned into the plan
// the print operation is set up with. Pure: no GTK here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velk::framework {

struct PaperPlan {
  // The paper's standard name (PWG) when the size is a named one, else empty.
  std::string standard_name;
  // The page as printed, orientation applied.
  double width_mm = 210;
  double height_mm = 297;
  bool landscape = false;
  // Top, right, bottom, left.
  std::array<double, 4> margins_mm{0, 0, 0, 0};
};

// A CSS length in millimetres ("18mm", "1in", "0", "12.5pt"); nothing for other text.
std::optional<double> css_length_mm(std::string_view text);

// The plan for a `size` value ("A4", "letter landscape", "210mm 297mm") and a `margin` value
// (one to four lengths). An empty or unknown size is nothing; a margin that cannot be read
// is 0 on every side.
std::optional<PaperPlan> plan_paper(std::string_view size, std::string_view margin);

// The file name (without extension) a print to a file suggests for a page titled `title`:
// the title with separators and control characters made "-", trimmed, at most 200 bytes
// (cut on a character boundary); "output" for a blank title.
std::string print_file_basename(std::string_view title);

}  // namespace velk::framework
