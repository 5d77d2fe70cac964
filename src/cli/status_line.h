#pragma once
// Terminal output helpers shared by the commands.
#include <atomic>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace vantrel::cli {

// Rewrites the current line on a terminal ("\r…"), prints whole lines otherwise
// (at most one line per `min_interval_ms` unless `force`).
class StatusLine {
 public:
  explicit StatusLine(int min_interval_ms = 1000) : min_interval_ms_(min_interval_ms) {}
  ~StatusLine() { Finish(); }
  void Update(std::string_view text, bool force = false);
  void Finish();

 private:
  int min_interval_ms_;
  long long last_print_ms_ = -1;
  bool open_line_ = false;
  size_t last_width_ = 0;
};

// "[#####-----]  42.0%" with the given width of the bar.
std::string ProgressBar(double percent, int width = 30);

}  // namespace vantrel::cli
