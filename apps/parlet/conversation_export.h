#pragma once
// A conversation's shown branch written out for other programs:
// - Markdown: the title, a line with the model and the time, then each message under
//   the speaker's name; an answer's reasoning in a <details> block that viewers fold;
// - JSON: {"model": …, "messages": [{"role", "content"}…]}, the body /api/chat takes
//   (the reasoning left out, as Parlet sends it).
// The words (speaker names, labels) and the time text come from the caller.
#include <string>
#include <vector>

#include "history_store.h"

namespace parlet {

struct ExportWords {
  std::string user = "用户";
  std::string assistant = "助手";
  std::string model = "模型";
  std::string time = "时间";
  std::string reasoning = "思考过程";  // the <details> summary; "{seconds}" is replaced
};

std::string ExportMarkdown(const std::string& title, const std::string& model, const std::string& time_text,
                           const std::vector<StoredMessage>& messages, const ExportWords& words);

std::string ExportJson(const std::string& model, const std::vector<StoredMessage>& messages);

}  // namespace parlet
