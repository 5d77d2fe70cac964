/*
 * Turns the bytes of a streamed chat reply into updates. Feed appends each read to a buffer, hands
 * every complete line to Line and keeps the unfinished tail for the next read; Finish reads that
 * tail when the body ends. Line parses one JSON object. An error makes the parser skip every later
 * line; otherwise it passes thinking and content on, and a true "done" flushes the splitter and
 * copies the closing figures.
 */
#include "chat_stream.h"

#include <nlohmann/json.hpp>

namespace parlet {
namespace {

int64_t Number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<int64_t>() : 0;
}

std::string Text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// eval_duration is in nanoseconds: 50 tokens in 2e9 ns gives 50 * 1e9 / 2e9 = 25 tokens per
// second.
double ChatDone::TokensPerSecond() const {
  if (eval_duration <= 0) return 0;
  return static_cast<double>(eval_count) * 1e9 / static_cast<double>(eval_duration);
}

ChatUpdate ChatStreamParser::Feed(std::string_view bytes) {
  ChatUpdate update;
  partial_.append(bytes);
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    Line(std::string_view(partial_).substr(start, end - start), update);
  }
  // After the loop, start points just past the last line feed, so only the unterminated tail
  // stays; for "a\nb", "a" is handled and "b" kept.
  partial_.erase(0, start);
  return update;
}

ChatUpdate ChatStreamParser::Finish() {
  ChatUpdate update;
  if (!partial_.empty()) {
    const std::string last = std::move(partial_);
    partial_.clear();
    Line(last, update);
  }
  // Held-back text is released as cut short only when the stream neither failed nor closed,
  // because a closing object has already flushed the splitter.
  if (!failed_ && !done_) update.delta.Append(splitter_.Finish(ReplyEnd::kCutShort));
  return update;
}

void ChatStreamParser::Line(std::string_view line, ChatUpdate& update) {
  if (failed_) return;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty()) return;
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) {
    update.error = "invalid response line: " + std::string(line.substr(0, 200));
    failed_ = true;
    return;
  }
  if (const std::string error = Text(object, "error"); !error.empty()) {
    update.error = error;
    failed_ = true;
    return;
  }
  if (const auto message = object.find("message"); message != object.end() && message->is_object()) {
    ReplyDelta delta;
    delta.thinking = Text(*message, "thinking");
    update.delta.Append(delta);
    update.delta.Append(splitter_.Feed(Text(*message, "content")));
  }
  if (object.value("done", false)) {
    update.delta.Append(splitter_.Finish());
    ChatDone done;
    done.done_reason = Text(object, "done_reason");
    done.eval_count = Number(object, "eval_count");
    done.eval_duration = Number(object, "eval_duration");
    done.prompt_eval_count = Number(object, "prompt_eval_count");
    done.load_duration = Number(object, "load_duration");
    done.total_duration = Number(object, "total_duration");
    update.done = done;
    done_ = true;
  }
}

}  // namespace parlet
