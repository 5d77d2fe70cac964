#pragma once
// Splits a streamed answer into reasoning and answer text by its "<think>" and
// "</think>" tags, whatever the chunking: a tag may arrive split across any number of
// chunks. A stream that never opens the tag but closes it (templates that put the
// opening tag into the prompt) has everything before "</think>" as reasoning; the
// answer text emitted until then is reclassified by `ReplyDelta::content_was_thinking`.
// For a model known to reason, the reply starts inside the reasoning (ReplyStart::
// kReasoning): an opening tag is then optional, and a complete reply that never closed
// its reasoning was an answer after all (`ReplyDelta::thinking_was_content`).
#include <string>
#include <string_view>

namespace parlet {

// What one piece of the stream adds. When `content_was_thinking` is set, all answer
// text received before this delta was reasoning (apply it before the texts).
struct ReplyDelta {
  std::string thinking;
  std::string content;
  bool content_was_thinking = false;
  bool thinking_was_content = false;  // all reasoning received before this was answer text

  bool empty() const {
    return thinking.empty() && content.empty() && !content_was_thinking && !thinking_was_content;
  }
  void Append(const ReplyDelta& later);
};

// The reply as the user sees it, built by applying deltas in order.
struct ReplyText {
  std::string thinking;
  std::string content;
  void Apply(const ReplyDelta& delta);
};

enum class ReplyStart { kAnswer, kReasoning };
enum class ReplyEnd { kComplete, kCutShort };  // kCutShort: stopped or broken off

class ThinkSplitter {
 public:
  explicit ThinkSplitter(ReplyStart start = ReplyStart::kAnswer)
      : presumed_(start == ReplyStart::kReasoning) {}
  ReplyDelta Feed(std::string_view text);
  // End of the stream: whatever was held back as a possible tag is text after all.
  ReplyDelta Finish(ReplyEnd end = ReplyEnd::kComplete);

 private:
  enum class State { kStart, kThinking, kAnswer };
  void Run(ReplyDelta& out);

  State state_ = State::kStart;
  std::string pending_;
  bool presumed_ = false;  // reasoning without an opening tag is expected
  bool opened_ = false;    // the reply opened its reasoning with "<think>"
  bool closed_ = false;    // a "</think>" was seen: later tags are plain text
};

}  // namespace parlet
