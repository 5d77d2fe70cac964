// Export of a conversation: Markdown that folds the reasoning and survives text that
// would close its block, and JSON that /api/chat takes as it is.
#include "conversation_export.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace parlet {
namespace {

// "</details>" appears in the question, the reasoning and a code block of the answer, so the
// Markdown test can check where it is escaped and where it is left alone.
std::vector<StoredMessage> Sample() {
  StoredMessage question;
  question.role = "user";
  question.content = "什么是 `</details>`？\n";
  StoredMessage answer;
  answer.role = "assistant";
  answer.thinking = "\n想一想 </details> 这个标签\n";
  answer.thinking_seconds = 4;
  answer.content = "\n\n它关闭一个 **details** 块。\n\n```html\n</details>\n```";
  return {question, answer};
}

TEST(ConversationExport, MarkdownFoldsTheReasoningUnderTheTitleModelAndTime) {
  ExportWords words;
  words.reasoning = "思考过程（用时 {seconds} 秒）";
  const std::string markdown = ExportMarkdown("标签", "deepseek-r1:7b", "2026-12-14 08:00", Sample(), words);
  // Only the reasoning inside <details> is escaped (&lt; &gt;), so its text cannot close the
  // block. Its surrounding newlines and the answer's leading blank lines are trimmed, {seconds}
  // becomes thinking_seconds 4, and the question and the answer's code fence keep "</details>"
  // raw.
  EXPECT_EQ(markdown,
            "# 标签\n\n"
            "- 模型: `deepseek-r1:7b`\n"
            "- 时间: 2026-12-14 08:00\n"
            "\n## 用户\n\n什么是 `</details>`？\n"
            "\n## 助手\n\n"
            "<details>\n<summary>思考过程（用时 4 秒）</summary>\n\n"
            "想一想 &lt;/details&gt; 这个标签\n\n</details>\n\n"
            "它关闭一个 **details** 块。\n\n```html\n</details>\n```\n");
}

TEST(ConversationExport, JsonIsTheChatRequestsMessages) {
  const auto json = nlohmann::json::parse(ExportJson("deepseek-r1:7b", Sample()));
  EXPECT_EQ(json["model"], "deepseek-r1:7b");
  ASSERT_EQ(json["messages"].size(), 2u);
  EXPECT_EQ(json["messages"][0], (nlohmann::json{{"role", "user"}, {"content", "什么是 `</details>`？\n"}}));
  EXPECT_EQ(json["messages"][1]["role"], "assistant");
  // Each message carries only role and content; stored reasoning and figures are left out.
  EXPECT_FALSE(json["messages"][1].contains("thinking"));
}

}  // namespace
}  // namespace parlet
