#include "think_splitter.h"

#include <algorithm>

namespace parlet {
namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

// Length of the longest tail of `text` that is a proper beginning of `tag`.
size_t TagPrefixTail(std::string_view text, std::string_view tag) {
  for (size_t n = std::min(text.size(), tag.size() - 1); n > 0; --n) {
    if (text.substr(text.size() - n) == tag.substr(0, n)) return n;
  }
  return 0;
}

// Takes `pending` up to a "</think>" (true; the tag is dropped), or all of it but a tail
// that may be the tag's beginning (false).
bool TakeUntilClose(std::string& pending, std::string& taken) {
  const size_t close = pending.find(kClose);
  if (close != std::string::npos) {
    taken = pending.substr(0, close);
    pending.erase(0, close + kClose.size());
    return true;
  }
  const size_t keep = TagPrefixTail(pending, kClose);
  taken = pending.substr(0, pending.size() - keep);
  pending.erase(0, pending.size() - keep);
  return false;
}

}  // namespace

void ReplyDelta::Append(const ReplyDelta& later) {
  if (later.content_was_thinking) {
    thinking += content;
    content.clear();
    content_was_thinking = true;
  }
  if (later.thinking_was_content) {
    content = thinking + content;
    thinking.clear();
    thinking_was_content = true;
  }
  thinking += later.thinking;
  content += later.content;
}

void ReplyText::Apply(const ReplyDelta& delta) {
  if (delta.content_was_thinking) {
    thinking += content;
    content.clear();
  }
  if (delta.thinking_was_content) {
    content = thinking + content;
    thinking.clear();
  }
  thinking += delta.thinking;
  content += delta.content;
}

ReplyDelta ThinkSplitter::Feed(std::string_view text) {
  pending_.append(text);
  ReplyDelta out;
  Run(out);
  return out;
}

void ThinkSplitter::Run(ReplyDelta& out) {
  for (;;) {
    if (state_ == State::kStart) {
      const size_t first = pending_.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) return;
      const std::string_view rest = std::string_view(pending_).substr(first);
      if (rest.size() < kOpen.size() && kOpen.substr(0, rest.size()) == rest) return;
      if (rest.substr(0, kOpen.size()) == kOpen) {
        pending_.erase(0, first + kOpen.size());
        state_ = State::kThinking;
        opened_ = true;
      } else if (presumed_) {
        pending_.erase(0, first);
        state_ = State::kThinking;
      } else {
        state_ = State::kAnswer;
      }
      continue;
    }
    std::string taken;
    if (state_ == State::kThinking) {
      const bool closed = TakeUntilClose(pending_, taken);
      out.thinking += taken;
      if (!closed) return;
      state_ = State::kAnswer;
      closed_ = true;
      continue;
    }
    // Answer text; until a closing tag was seen, one may still turn up.
    if (closed_) {
      out.content += pending_;
      pending_.clear();
      return;
    }
    if (!TakeUntilClose(pending_, taken)) {
      out.content += taken;
      return;
    }
    ReplyDelta reclassified;
    reclassified.content_was_thinking = true;
    reclassified.thinking = std::move(taken);
    out.Append(reclassified);
    closed_ = true;
  }
}

ReplyDelta ThinkSplitter::Finish(ReplyEnd end) {
  ReplyDelta out;
  if (state_ == State::kThinking && presumed_ && !opened_ && end == ReplyEnd::kComplete) {
    // A whole reply that never closed reasoning it never opened: it was the answer.
    out.thinking_was_content = true;
    out.content = std::move(pending_);
  } else if (state_ == State::kThinking) {
    out.thinking = std::move(pending_);
  } else {
    out.content = std::move(pending_);
  }
  pending_.clear();
  return out;
}

}  // namespace parlet
