/*
 * Draws progress for the command line: on a terminal it redraws one line in place, and otherwise
 * it prints whole lines, throttled. Update keeps the time and width of the last print between
 * calls, and Finish ends a line that was left open. ProgressBar builds the text bar that commands
 * can pass to Update.
 */
#include "cli/status_line.h"

#include <chrono>
#include <cstdio>

namespace vantrel::cli {

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes and
  // counts as 1.
  for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

}  // namespace

void StatusLine::Update(std::string_view text, bool force) {
  long long now = NowMs();
  bool terminal = platform::StdoutIsTerminal();
  // A terminal redraws at most every 100 ms, other outputs every min_interval_ms_; the first call
  // always prints because last_print_ms_ starts at -1.
  if (!force && last_print_ms_ >= 0 && now - last_print_ms_ < (terminal ? 100 : min_interval_ms_)) return;
  last_print_ms_ = now;
  if (terminal) {
    size_t width = DisplayWidth(text);
    // Spaces cover what is left of a longer previous text: with a previous width of 12 and a new
    // width of 8, four spaces are added.
    std::string padding(last_width_ > width ? last_width_ - width : 0, ' ');
    std::printf("\r%.*s%s", static_cast<int>(text.size()), text.data(), padding.c_str());
    last_width_ = width;
    open_line_ = true;
  } else {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::fflush(stdout);
}

void StatusLine::Finish() {
  if (open_line_) {
    std::printf("\n");
    std::fflush(stdout);
    open_line_ = false;
    last_width_ = 0;
  }
}

std::string ProgressBar(double percent, int width) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Rounds to the nearest cell: 42% of 30 is 12.6, plus 0.5 truncates to 13 '#' and 17 '-'; the
  // clamping above keeps filled within 0..width.
  int filled = static_cast<int>(percent / 100.0 * width + 0.5);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(width - filled), '-') + "]";
  char number[16];
  std::snprintf(number, sizeof number, " %5.1f%%", percent);
  return bar + number;
}

}  // namespace vantrel::cli
