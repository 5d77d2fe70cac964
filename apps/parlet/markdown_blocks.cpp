/*
 * Turns a model's Markdown answer into display pieces. SplitCodeBlocks walks the text line by
 * line: FenceLine recognises fences that open and close code blocks, and the text and code blocks
 * come out in order. ReadableMath scans text for TeX delimiters and bare \boxed{…}, and hands each
 * span to Math. Math runs a recursive MathReader over the span. Its commands map through the
 * Symbols table or are rewritten (fractions, roots, wrappers), and ^ and _ arguments become
 * Unicode scripts through Script.
 */
#include "markdown_blocks.h"

#include <cctype>
#include <map>

namespace parlet {
namespace {

// A fence line: up to 3 spaces, then 3 or more ` or ~; its length and character.
bool FenceLine(std::string_view line, char& mark, size_t& length, std::string& info) {
  // A fourth leading space means the line is not a fence.
  size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return false;
  const char c = line[i];
  size_t n = 0;
  while (i + n < line.size() && line[i + n] == c) ++n;
  // Fewer than three marker characters is not a fence.
  if (n < 3) return false;
  std::string_view rest = line.substr(i + n);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  // The info word stops at a space, tab, CR or '{', e.g. "```cpp {.x}" gives "cpp" and "```{r}"
  // gives an empty word. If none of them occurs, npos takes the rest.
  const size_t end = rest.find_first_of(" \t\r{");
  info = std::string(rest.substr(0, end));
  mark = c;
  length = n;
  return true;
}

const std::map<std::string, std::string>& Symbols() {
  // Built once on first use. Keys are command names without the backslash. Empty values drop
  // sizing commands such as \left. One-character keys serve \, \; \{ and the like, which Command
  // reads as one non-letter.
  static const std::map<std::string, std::string> symbols = {
      {"times", "×"},      {"cdot", "·"},        {"div", "÷"},       {"pm", "±"},     {"mp", "∓"},
      {"le", "≤"},         {"leq", "≤"},         {"ge", "≥"},        {"geq", "≥"},    {"ne", "≠"},
      {"neq", "≠"},        {"approx", "≈"},      {"equiv", "≡"},     {"infty", "∞"},  {"pi", "π"},
      {"alpha", "α"},      {"beta", "β"},        {"gamma", "γ"},     {"delta", "δ"},  {"theta", "θ"},
      {"lambda", "λ"},     {"mu", "μ"},          {"sigma", "σ"},     {"omega", "ω"},  {"Delta", "Δ"},
      {"Sigma", "Σ"},      {"sum", "∑"},         {"prod", "∏"},      {"int", "∫"},    {"to", "→"},
      {"rightarrow", "→"}, {"Rightarrow", "⇒"},  {"leftarrow", "←"}, {"iff", "⇔"},    {"in", "∈"},
      {"notin", "∉"},      {"subset", "⊂"},      {"cup", "∪"},       {"cap", "∩"},    {"forall", "∀"},
      {"exists", "∃"},     {"angle", "∠"},       {"circ", "°"},      {"degree", "°"}, {"ldots", "…"},
      {"cdots", "⋯"},      {"dots", "…"},        {"quad", " "},      {"qquad", "  "}, {"left", ""},
      {"right", ""},       {"displaystyle", ""}, {",", " "},         {";", " "},      {"!", ""},
      {"{", "{"},          {"}", "}"},           {"%", "%"},         {"$", "$"},      {"\\", " "},
      {"mid", "|"},        {"lvert", "|"},       {"rvert", "|"},     {"ast", "*"}};
  return symbols;
}

std::string Script(const std::string& text, bool super) {
  static const char* kSuper[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  static const char* kSub[] = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉"};
  std::string out;
  // Digits, and for superscripts also + - n, become Unicode characters: "2" up gives "²", and "10"
  // down gives "₁₀". Empty text gives "".
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += super ? kSuper[c - '0'] : kSub[c - '0'];
    } else if (super && c == '+') {
      out += "⁺";
    } else if (super && c == '-') {
      out += "⁻";
    } else if (super && c == 'n') {
      out += "ⁿ";
    } else {
      // Any other character discards the partial result and falls back for the whole text: "2a" up
      // gives "^(2a)", not "²" followed by "^(a)".
      return (super ? "^(" : "_(") + text + ")";
    }
  }
  return out;
}

// The recursive Expression, Argument and Command share pos_ and read text_ once from left to
// right.
class MathReader {
 public:
  explicit MathReader(std::string_view text) : text_(text) {}

  std::string Expression(char stop = 0) {
    std::string out;
    // Reads to `stop`, or to the end when stop is 0. After a nested group, ++pos_ skips its '}'.
    // If that brace is missing, pos_ passes the end and every loop stops.
    while (pos_ < text_.size() && text_[pos_] != stop) {
      const char c = text_[pos_];
      if (c == '\\') {
        out += Command();
      } else if (c == '{') {
        ++pos_;
        out += Expression('}');
        ++pos_;
      } else if (c == '^' || c == '_') {
        ++pos_;
        out += Script(Argument(), c == '^');
      } else if (c == '*' || c == '_' || c == '`') {
        // '*' and '`' get a backslash so the Markdown rendering that follows keeps them literal.
        out += '\\';
        out += c;
        ++pos_;
      } else {
        out += c;
        ++pos_;
      }
    }
    return out;
  }

 private:
  // One argument: a braced group or a single character/command.
  std::string Argument() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    // At the end of the text the argument is empty, so a trailing "x^" leaves just "x".
    if (pos_ >= text_.size()) return {};
    if (text_[pos_] == '{') {
      ++pos_;
      std::string inner = Expression('}');
      ++pos_;
      return inner;
    }
    if (text_[pos_] == '\\') return Command();
    // Without braces only one character is taken: "x^2y" raises only the 2.
    return std::string(1, text_[pos_++]);
  }

  static std::string Group(const std::string& text) {
    for (char c : text) {
      // Operands that are more than letters, digits and dots get parentheses so a slash reads
      // correctly: "\frac{a+b}{2}" gives "(a+b)/2", while "3.5" stays bare.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') return "(" + text + ")";
    }
    return text;
  }

  std::string Command() {
    ++pos_;  // the backslash
    size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // A command name is a run of letters. If none follows the backslash, one character is taken,
    // so "\," is named ",". A backslash at the very end gets an empty name and yields "".
    if (pos_ == start && pos_ < text_.size()) ++pos_;  // \, \{ and such
    const std::string name(text_.substr(start, pos_ - start));
    if (name == "frac" || name == "dfrac" || name == "tfrac") {
      const std::string top = Argument();
      const std::string bottom = Argument();
      return Group(top) + "/" + Group(bottom);
    }
    // "\sqrt{x+1}" gives "√(x+1)".
    if (name == "sqrt") return "√" + Group(Argument());
    if (name == "boxed" || name == "text" || name == "mathrm" || name == "mathbf" || name == "textbf" ||
        name == "operatorname" || name == "mathit") {
      const std::string inner = Argument();
      // \boxed becomes bold Markdown and the other wrappers just unwrap, e.g. "\text{kg}" gives
      // "kg".
      return name == "boxed" ? "**" + inner + "**" : inner;
    }
    const auto it = Symbols().find(name);
    if (it != Symbols().end()) return it->second;
    return name;  // an unknown command: its name reads better than the backslash
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string Math(std::string_view text) {
  MathReader reader(text);
  std::string out = reader.Expression();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t first = out.find_first_not_of(' ');
  // Spaces are trimmed at both ends; a span of only spaces gives "".
  return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace

std::vector<MarkdownBlock> SplitCodeBlocks(std::string_view markdown) {
  std::vector<MarkdownBlock> blocks;
  MarkdownBlock current;
  // A zero open_mark means no code block is open.
  char open_mark = 0;
  size_t open_length = 0;
  auto flush = [&] {
    // Empty text blocks are dropped but a code block is kept even when empty, so "```\n```" yields
    // one empty code block.
    if (current.kind == MarkdownBlock::Kind::kCode || !current.text.empty()) {
      blocks.push_back(std::move(current));
    }
    current = MarkdownBlock();
  };
  size_t start = 0;
  while (start < markdown.size()) {
    size_t end = markdown.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = markdown.size();
    const std::string_view line = markdown.substr(start, end - start);
    char mark;
    size_t length;
    std::string info;
    const bool fence = FenceLine(line, mark, length, info);
    if (open_mark == 0 && fence) {
      flush();
      current.kind = MarkdownBlock::Kind::kCode;
      current.language = info;
      open_mark = mark;
      open_length = length;
    } else if (open_mark != 0 && fence && mark == open_mark && length >= open_length && info.empty()) {
      if (!current.text.empty() && current.text.back() == '\n') current.text.pop_back();
      flush();
      open_mark = 0;
    } else {
      current.text.append(line);
      // Every line but the final one gets its newline back, so blocks keep their line breaks.
      if (!last) current.text += '\n';
    }
    // After the final line start becomes size+1, which ends the loop.
    start = end + 1;
  }
  // A fence still open (a streaming answer) loses its trailing newline just like a closed one.
  if (open_mark != 0 && !current.text.empty() && current.text.back() == '\n') current.text.pop_back();
  flush();
  return blocks;
}

std::string ReadableMath(std::string_view markdown) {
  std::string out;
  size_t i = 0;
  while (i < markdown.size()) {
    const std::string_view rest = markdown.substr(i);
    struct Delimiter {
      std::string_view open, close;
      bool display;
    };
    static constexpr Delimiter kDelimiters[] = {
        {"$$", "$$", true}, {"\\[", "\\]", true}, {"\\(", "\\)", false}};
    bool matched = false;
    // Delimited forms are tried first: $$ before a single $, then \[ and \(.
    for (const Delimiter& d : kDelimiters) {
      if (rest.substr(0, d.open.size()) != d.open) continue;
      const size_t close = markdown.find(d.close, i + d.open.size());
      // With no closing delimiter the other forms are skipped. The '$' or backslash is then copied
      // as text, and a lone '$' before another '$' is rejected below.
      if (close == std::string_view::npos) break;
      const std::string math = Math(markdown.substr(i + d.open.size(), close - i - d.open.size()));
      // Display math is set off with blank lines so it renders as a paragraph of its own.
      out += d.display ? "\n\n" + math + "\n\n" : math;
      i = close + d.close.size();
      matched = true;
      break;
    }
    if (matched) continue;
    // A single $ needs a following character that is neither a space nor '$'. The closing $ must
    // be on the same line, not preceded by a space and not followed by a digit. So "costs $5 and
    // $10" stays text: the second '$' follows a space.
    if (rest[0] == '$' && rest.size() > 2 && rest[1] != ' ' && rest[1] != '$') {
      const size_t close = markdown.find('$', i + 1);
      const size_t newline = markdown.find('\n', i + 1);
      const bool closes =
          close != std::string_view::npos && close < newline && markdown[close - 1] != ' ' &&
          !(close + 1 < markdown.size() && std::isdigit(static_cast<unsigned char>(markdown[close + 1])));
      if (closes) {
        out += Math(markdown.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    // A bare \boxed{ outside math has its braces matched by depth from the '{' at offset 6. The
    // whole span goes through Math, so "\boxed{42}" gives "**42**". Unbalanced braces fall through
    // and are copied one character at a time.
    if (rest.substr(0, 7) == "\\boxed{") {
      size_t depth = 0, j = 6;
      for (; j < rest.size(); ++j) {
        if (rest[j] == '{') ++depth;
        if (rest[j] == '}' && --depth == 0) break;
      }
      if (j < rest.size()) {
        out += Math(rest.substr(0, j + 1));
        i += j + 1;
        continue;
      }
    }
    out += markdown[i++];
  }
  return out;
}

}  // namespace parlet
