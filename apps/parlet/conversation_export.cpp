/*
 * Turns a conversation's messages into Markdown or JSON text, in the order given. In
 * ExportMarkdown, an answer's non-blank reasoning goes into a folding details block, through
 * InsideDetails so that it cannot close that block. ExportJson keeps only each message's role and
 * content beside the model.
 */
#include "conversation_export.h"

#include <nlohmann/json.hpp>

namespace parlet {
namespace {

// Searching resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// Text inside an HTML block: a closing tag of the block would end it early.
std::string InsideDetails(std::string text) {
  ReplaceAll(text, "</details>", "&lt;/details&gt;");
  ReplaceAll(text, "</summary>", "&lt;/summary&gt;");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Only leading line breaks go, so leading spaces stay and an indented first line keeps its indent.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  const size_t first = text.find_first_not_of("\n\r");
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

std::string ExportMarkdown(const std::string& title, const std::string& model, const std::string& time_text,
                           const std::vector<StoredMessage>& messages, const ExportWords& words) {
  std::string out = "# " + title + "\n\n";
  out += "- " + words.model + ": `" + model + "`\n";
  out += "- " + words.time + ": " + time_text + "\n";
  for (const StoredMessage& message : messages) {
    const bool user = message.role == "user";
    out += "\n## " + (user ? words.user : words.assistant) + "\n\n";
    // Any role other than "user" counts as an answer; a reasoning of only spaces and line breaks
    // gets no block.
    if (!user && !Trimmed(message.thinking).empty()) {
      std::string summary = words.reasoning;
      ReplaceAll(summary, "{seconds}", std::to_string(message.thinking_seconds));
      out += "<details>\n<summary>" + summary + "</summary>\n\n" + InsideDetails(Trimmed(message.thinking)) +
             "\n\n</details>\n\n";
    }
    out += Trimmed(message.content) + "\n";
  }
  return out;
}

std::string ExportJson(const std::string& model, const std::vector<StoredMessage>& messages) {
  nlohmann::json list = nlohmann::json::array();
  for (const StoredMessage& message : messages) {
    list.push_back({{"role", message.role}, {"content", message.content}});
  }
  // Indents two spaces, writes non-ASCII as it is, and replaces invalid UTF-8 with U+FFFD instead
  // of throwing.
  return nlohmann::json{{"model", model}, {"messages", list}}.dump(2, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace parlet
