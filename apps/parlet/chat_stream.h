#pragma once
// Reads Ollama's streamed chat answer (one JSON object per line, "application/x-ndjson")
// from network reads of any size: a line may be split across reads, and one read may
// hold several lines. Reasoning comes either in message.thinking or as "<think>" tags
// inside message.content (see ThinkSplitter); an {"error": ...} object may come first
// or in the middle of the stream.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "think_splitter.h"

namespace parlet {

// The closing object's figures (durations in nanoseconds).
struct ChatDone {
  std::string done_reason;
  int64_t eval_count = 0;
  int64_t eval_duration = 0;
  int64_t prompt_eval_count = 0;
  int64_t load_duration = 0;
  int64_t total_duration = 0;

  // Generation speed; 0 when the server gave no duration.
  double TokensPerSecond() const;
};

// Everything one read added.
struct ChatUpdate {
  ReplyDelta delta;
  std::string error;             // the server's error text, when it sent one
  std::optional<ChatDone> done;  // set once the closing object arrived
};

class ChatStreamParser {
 public:
  explicit ChatStreamParser(ReplyStart start = ReplyStart::kAnswer) : splitter_(start) {}
  ChatUpdate Feed(std::string_view bytes);
  // The body ended (or was stopped) before the closing object: a last line without a
  // line feed is read, held-back text released.
  ChatUpdate Finish();
  bool done() const { return done_; }

 private:
  void Line(std::string_view line, ChatUpdate& update);

  std::string partial_;
  ThinkSplitter splitter_;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace parlet
