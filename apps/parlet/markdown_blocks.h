#pragma once
// Prepares a model's Markdown answer for display: code fences become blocks of their
// own (shown with their language and a copy button), and TeX math in the text
// (\boxed{…}, \( … \), \[ … \], $…$, $$…$$) becomes readable plain symbols.
#include <string>
#include <string_view>
#include <vector>

namespace parlet {

struct MarkdownBlock {
  enum class Kind { kText, kCode };
  Kind kind = Kind::kText;
  std::string language;  // code blocks: the fence's info word, may be empty
  std::string text;      // code blocks: the code without the fences
};

// Splits at fenced code blocks (``` or ~~~, at most 3 spaces of indent). A fence that
// is still open (the answer is streaming) runs to the end.
std::vector<MarkdownBlock> SplitCodeBlocks(std::string_view markdown);

// Replaces the math in Markdown text by readable symbols: "\boxed{42}" → "**42**",
// "\frac{a}{b}" → "a/b", "x^2" → "x²", "\times" → "×", ...; text outside math stays.
std::string ReadableMath(std::string_view markdown);

}  // namespace parlet
