// Code fences become blocks of their own; TeX math becomes readable text.
#include <gtest/gtest.h>

#include "markdown_blocks.h"

namespace parlet {
namespace {

using Kind = MarkdownBlock::Kind;

TEST(SplitCodeBlocks, FencesOpenClosedAndStillStreaming) {
  // The closing fence line and the info string stay out of the block text, and the code text has
  // no trailing newline.
  const auto blocks = SplitCodeBlocks("前言\n```python\nprint(1)\n```\n后记\n~~~\nraw ``` inside\n");
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].kind, Kind::kText);
  EXPECT_EQ(blocks[0].text, "前言\n");
  EXPECT_EQ(blocks[1].kind, Kind::kCode);
  EXPECT_EQ(blocks[1].language, "python");
  EXPECT_EQ(blocks[1].text, "print(1)");
  EXPECT_EQ(blocks[2].text, "后记\n");
  // Still open (the answer streams): runs to the end; a ``` fence does not close ~~~.
  EXPECT_EQ(blocks[3].kind, Kind::kCode);
  EXPECT_EQ(blocks[3].language, "");
  EXPECT_EQ(blocks[3].text, "raw ``` inside");

  // Single or double backticks inside a line are not fences; the whole input stays one text block.
  const auto inline_ticks = SplitCodeBlocks("use `a` and ``b``\n");
  ASSERT_EQ(inline_ticks.size(), 1u);
  EXPECT_EQ(inline_ticks[0].kind, Kind::kText);
}

TEST(ReadableMath, Table) {
  // Only delimited math is rewritten; display math gets blank lines around it, \boxed becomes
  // bold, and two prices in one line stay as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"答案是 $\\boxed{42}$。", "答案是 **42**。"},
      {"\\boxed{x = \\frac{1}{2}}", "**x = 1/2**"},
      {"\\( a \\times b \\le c^2 \\)", "a × b ≤ c²"},
      {"\\[\\frac{a+b}{2}\\]", "\n\n(a+b)/2\n\n"},
      {"$$\\sqrt{x_1}$$", "\n\n√(x₁)\n\n"},
      {"$x^{n+1}$", "xⁿ⁺¹"},
      {"$a_i * b$", "a_(i) \\* b"},
      {"costs $5 and $10", "costs $5 and $10"},
      {"\\text{面积} = \\pi r^2 without delimiters", "\\text{面积} = \\pi r^2 without delimiters"},
      {"$\\text{面积} = \\pi r^2$", "面积 = π r²"},
      {"unclosed \\( x", "unclosed \\( x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ReadableMath(in), out) << in;
}

}  // namespace
}  // namespace parlet
