// The chat stream as the network delivers it: every stream is fed whole, byte by byte,
// and cut in two at every byte; every answer text is fed to the reasoning splitter cut
// in three at every pair of positions. The result never depends on the cuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_stream.h"
#include "think_splitter.h"

namespace parlet {
namespace {

// Outcome holds everything one parse produced. The defaulted operator== compares whole outcomes,
// and the operator<< below lets gtest print them on failure.
struct Outcome {
  std::string thinking, content, error, done_reason;
  int64_t eval_count = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{thinking=\"" << o.thinking << "\" content=\"" << o.content << "\" error=\"" << o.error
             << "\" done_reason=\"" << o.done_reason << "\" eval=" << o.eval_count << "}";
}

// Every update goes through take. Deltas accumulate in one ReplyText, while error and done figures
// are overwritten, so the last non-empty error and the last done line win.
Outcome Parse(const std::vector<std::string>& reads) {
  ChatStreamParser parser;
  ReplyText reply;
  Outcome outcome;
  auto take = [&](const ChatUpdate& update) {
    reply.Apply(update.delta);
    if (!update.error.empty()) outcome.error = update.error;
    if (update.done) {
      outcome.done_reason = update.done->done_reason;
      outcome.eval_count = update.done->eval_count;
    }
  };
  for (const std::string& read : reads) take(parser.Feed(read));
  // Finish runs after the last read even when it is empty. The CRLF case needs it, because that
  // stream's final line has no trailing newline.
  take(parser.Finish());
  outcome.thinking = reply.thinking;
  outcome.content = reply.content;
  return outcome;
}

// The text is pasted raw between the quotes, so callers write JSON escapes such as \\n themselves;
// in the result each becomes a real newline.
std::string Line(const std::string& field, const std::string& text) {
  return R"({"model":"m","message":{"role":"assistant",")" + field + R"(":")" + text +
         R"("},"done":false})"
         "\n";
}

// 7 tokens over an eval_duration of 350000000 ns (0.35 s) gives 20 tokens per second, as checked
// below.
const std::string kDone =
    R"({"model":"m","message":{"role":"assistant","content":""},"done_reason":"stop","done":true,)"
    R"("eval_count":7,"eval_duration":350000000})"
    "\n";

struct StreamCase {
  const char* name;
  std::string stream;
  Outcome expected;
};

// Each expected Outcome lists thinking, content, error, done_reason and eval_count in that order.
// Both error cases end with an empty done_reason and 0, because no done line arrived.
std::vector<StreamCase> StreamCases() {
  return {
      {"tags in the content, split across lines",
       Line("content", "<thi") + Line("content", "nk>\\n想") + Line("content", "一想</th") +
           Line("content", "ink>\\n\\n答") + Line("content", "案") + kDone,
       {"\n想一想", "\n\n答案", "", "stop", 7}},
      {"opening tag missing",
       Line("content", "先想") + Line("content", "</think>") + Line("content", "答案") + kDone,
       {"先想", "答案", "", "stop", 7}},
      {"reasoning in message.thinking",
       Line("thinking", "想") + Line("thinking", "好了") + Line("content", "答案") + kDone,
       {"想好了", "答案", "", "stop", 7}},
      {"no reasoning, text that looks like a tag",
       Line("content", "<b>粗</b> 和 <thinking>") + kDone,
       {"", "<b>粗</b> 和 <thinking>", "", "stop", 7}},
      {"a closing tag after the answer began stays text",
       Line("content", "<think>想</think>答") + Line("content", "</think>") + kDone,
       {"想", "答</think>", "", "stop", 7}},
      {"error before anything",
       R"({"error":"model \"x\" not found"})"
       "\n",
       {"", "", "model \"x\" not found", "", 0}},
      {"error in the middle",
       Line("content", "<think>想") + Line("content", "</think>半") +
           R"({"error":"an error was encountered while running the model"})"
           "\n",
       {"想", "半", "an error was encountered while running the model", "", 0}},
      {"length limit and CRLF lines",
       "{\"message\":{\"content\":\"a\"},\"done\":false}\r\n"
       "{\"message\":{\"content\":\"\"},\"done\":true,\"done_reason\":\"length\",\"eval_count\":1}",
       {"", "a", "", "length", 1}},
  };
}

// Three feedings are compared: one read, one byte per read, and every two-way cut. Byte reads
// split the multi-byte Chinese characters, so the parser must not decode text before a line is
// whole.
TEST(ChatStreamParser, EveryChunkingGivesTheSameReply) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse({c.stream}), c.expected);
    std::vector<std::string> bytes;
    for (char ch : c.stream) bytes.emplace_back(1, ch);
    EXPECT_EQ(Parse(bytes), c.expected);
    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      const Outcome outcome = Parse({c.stream.substr(0, cut), c.stream.substr(cut)});
      // ASSERT ends the test at the first failing cut, so one bug does not print a failure for
      // every position.
      ASSERT_EQ(outcome, c.expected) << "cut at " << cut;
    }
  }
}

// The "b" line after the garbage never reaches the content, so reading stops at the first invalid
// line. Only the phrase in the error text is checked.
TEST(ChatStreamParser, GarbageLineIsAnErrorAndEndsTheReading) {
  const Outcome outcome = Parse({Line("content", "a"), "not json\n", Line("content", "b")});
  EXPECT_EQ(outcome.content, "a");
  EXPECT_NE(outcome.error.find("invalid response line"), std::string::npos);
}

TEST(ChatStreamParser, SpeedComesFromTheEvalFigures) {
  ChatStreamParser parser;
  const ChatUpdate update = parser.Feed(kDone);
  ASSERT_TRUE(update.done);
  EXPECT_DOUBLE_EQ(update.done->TokensPerSecond(), 20.0);
  // A default ChatDone has no duration and yields 0 rather than dividing by zero.
  EXPECT_EQ(ChatDone().TokensPerSecond(), 0.0);
}

struct SplitCase {
  const char* name;
  std::string text;
  std::string thinking, content;
};

// i and j run from 0 to size inclusive, so empty pieces and cuts at both ends are tried:
// (n+1)(n+2)/2 runs per case. The cases show several rules: whitespace before the opening tag is
// dropped, an unclosed block stays thinking, and a partial tag left at the end comes out as
// content on Finish.
TEST(ThinkSplitter, TagsSplitAtEveryPairOfPositions) {
  const std::vector<SplitCase> cases = {
      {"both tags", "<think>\nab</think>\n\ncd", "\nab", "\n\ncd"},
      {"leading blank before the tag", "\n <think>x</think>y", "x", "y"},
      {"opening tag missing", "r1 reasons</think>answer", "r1 reasons", "answer"},
      {"never closed", "<think>still thinking", "still thinking", ""},
      {"no tags", "plain <thin answer", "", "plain <thin answer"},
      {"a lone tag start at the end", "answer </thi", "", "answer </thi"},
      {"empty reasoning", "<think></think>ok", "", "ok"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i <= c.text.size(); ++i) {
      for (size_t j = i; j <= c.text.size(); ++j) {
        // Each run needs a new splitter and ReplyText, because the splitter keeps state between
        // Feed calls.
        ThinkSplitter splitter;
        ReplyText reply;
        reply.Apply(splitter.Feed(c.text.substr(0, i)));
        reply.Apply(splitter.Feed(c.text.substr(i, j - i)));
        reply.Apply(splitter.Feed(c.text.substr(j)));
        reply.Apply(splitter.Finish());
        ASSERT_EQ(reply.thinking, c.thinking) << "cuts " << i << "," << j;
        ASSERT_EQ(reply.content, c.content) << "cuts " << i << "," << j;
      }
    }
  }
}

// A model known to reason: its reply is reasoning from the first word, with or without
// the opening tag; a complete reply that never closes it was an answer after all.
TEST(ThinkSplitter, ReasoningModelsStartInsideTheReasoning) {
  // In kReasoning mode, text before "</think>" counts as thinking. At the end, kCutShort keeps
  // unclosed text as thinking, while kComplete turns it into the answer unless an opening tag was
  // seen.
  struct Case {
    const char* name;
    std::string text;
    ReplyEnd end;
    std::string thinking, content;
  };
  const std::vector<Case> cases = {
      {"opening tag supplied by the template", "r1 reasons</think>\n\nanswer", ReplyEnd::kComplete,
       "r1 reasons", "\n\nanswer"},
      {"opening tag sent anyway", " <think>x</think>y", ReplyEnd::kComplete, "x", "y"},
      {"stopped while reasoning", "half a thought", ReplyEnd::kCutShort, "half a thought", ""},
      {"an opened reasoning stays one", "<think>half", ReplyEnd::kComplete, "half", ""},
      {"a whole reply without reasoning", "just an answer", ReplyEnd::kComplete, "", "just an answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i <= c.text.size(); ++i) {
      ThinkSplitter splitter(ReplyStart::kReasoning);
      ReplyText reply;
      reply.Apply(splitter.Feed(c.text.substr(0, i)));
      // Whatever came so far is never shown as the answer before "</think>".
      if (c.text.substr(0, i).find("</think>") == std::string::npos) {
        ASSERT_EQ(reply.content, "") << i;
      }
      reply.Apply(splitter.Feed(c.text.substr(i)));
      reply.Apply(splitter.Finish(c.end));
      ASSERT_EQ(reply.thinking, c.thinking) << "cut " << i;
      ASSERT_EQ(reply.content, c.content) << "cut " << i;
    }
  }
  // Through the stream parser: the first content line is already reasoning.
  ChatStreamParser parser(ReplyStart::kReasoning);
  const ChatUpdate first = parser.Feed(Line("content", "先想"));
  EXPECT_EQ(first.delta.thinking, "先想");
  EXPECT_EQ(first.delta.content, "");
}

}  // namespace
}  // namespace parlet
