/*
 * Checks how the page rule's size and margin texts become paper measures in millimetres, and how a
 * document title becomes a file name. The sizes run as parameterized cases through one test body,
 * while refused sizes and file names have tests of their own.
 */
#include <gtest/gtest.h>

#include "framework/print_paper.h"

namespace velk::framework {
namespace {

// The first two fields are the input, the rest the expected plan. An empty standard means the size
// was given as lengths: 210mm 297mm stays unnamed although it measures the same as A4.
struct PaperCase {
  const char* size;
  const char* margin;
  const char* standard;
  double width, height;
  bool landscape;
  std::array<double, 4> margins;
};

class PlanPaper : public testing::TestWithParam<PaperCase> {};

TEST_P(PlanPaper, ReadsThePageRule) {
  const auto& c = GetParam();
  auto plan = plan_paper(c.size, c.margin);
  ASSERT_TRUE(plan.has_value()) << c.size;
  EXPECT_EQ(plan->standard_name, c.standard);
  EXPECT_NEAR(plan->width_mm, c.width, 0.01);
  EXPECT_NEAR(plan->height_mm, c.height, 0.01);
  EXPECT_EQ(plan->landscape, c.landscape);
  // Margins follow the CSS order top, right, bottom, left. With three values the second serves
  // both sides, so 1in 2cm 3mm gives 25.4, 20, 3, 20; an unreadable margin gives zeros and does
  // not spoil the size.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(plan->margins_mm[i], c.margins[i], 0.01) << c.margin;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlanPaper,
    testing::Values(PaperCase{"A5", "0px", "iso_a5", 148, 210, false, {0, 0, 0, 0}},
                    PaperCase{"a4 landscape", "", "iso_a4", 297, 210, true, {0, 0, 0, 0}},
                    PaperCase{"Letter", "18mm", "na_letter", 215.9, 279.4, false, {18, 18, 18, 18}},
                    PaperCase{"tabloid", "10mm 20mm", "na_ledger", 279.4, 431.8, false, {10, 20, 10, 20}},
                    PaperCase{"B5", "1in 2cm 3mm", "iso_b5", 176, 250, false, {25.4, 20, 3, 20}},
                    PaperCase{"210mm 297mm", "1mm 2mm 3mm 4mm", "", 210, 297, false, {1, 2, 3, 4}},
                    PaperCase{"8.5in 11in", "bogus", "", 215.9, 279.4, false, {0, 0, 0, 0}},
                    PaperCase{"100mm", "0", "", 100, 100, false, {0, 0, 0, 0}},
                    PaperCase{"297mm 210mm", "", "", 297, 210, true, {0, 0, 0, 0}}));

TEST(PlanPaper, RefusesWhatIsNoPageSize) {
  for (const char* size : {"", "auto", "A4 210mm", "10mm 20mm 30mm", "-5mm 10mm", "12 34", "A4 sideways"})
    EXPECT_FALSE(plan_paper(size, "").has_value()) << size;
}

TEST(PrintFileBasename, IsTheTitleMadeSafeForAFileName) {
  EXPECT_EQ(print_file_basename("Export tour"), "Export tour");
  EXPECT_EQ(print_file_basename("  Q3/Q4\\plan\n "), "Q3-Q4-plan-");
  // Slashes turn into hyphens and the leading dots go, so the name can neither climb out of a
  // folder nor be hidden.
  EXPECT_EQ(print_file_basename("../etc/passwd"), "-etc-passwd");
  EXPECT_EQ(print_file_basename("读书笔记"), "读书笔记");
  EXPECT_EQ(print_file_basename(""), "output");
  EXPECT_EQ(print_file_basename(" . "), "output");
  std::string long_title;
  for (int i = 0; i < 100; ++i) long_title += "名";  // three bytes each
  auto cut = print_file_basename(long_title);
  EXPECT_LE(cut.size(), 200u);
  // The 300 bytes must be cut to 200 or fewer without splitting a character, so the length has to
  // remain a multiple of three, 198 at most.
  EXPECT_EQ(cut.size() % 3, 0u);
}

}  // namespace
}  // namespace velk::framework
