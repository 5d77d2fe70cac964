// vantrel-cli completion bash: a bash completion script made from the same command
// table as --help, so that both always name the same commands and options.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace vantrel::cli {

namespace {

// One bracketed group or bare word of a usage text, e.g. "[--model NAME]", "MODEL".
std::vector<std::string_view> UsageItems(std::string_view usage) {
  std::vector<std::string_view> items;
  // Starts after the first space, skipping the command's own name; e.g. "models [--provider
  // ollama|modelscope] [--json]" gives "--provider ollama|modelscope" and "--json", and a usage
  // with no space gives nothing.
  size_t i = usage.find(' ');
  while (i != std::string_view::npos && i < usage.size()) {
    while (i < usage.size() && usage[i] == ' ') ++i;
    if (i >= usage.size()) break;
    // A bracketed group runs to its "]" and may hold spaces; a bare word runs to the next space.
    size_t end = usage[i] == '[' ? usage.find(']', i) : usage.find(' ', i);
    if (end == std::string_view::npos) end = usage.size();
    const size_t start = usage[i] == '[' ? i + 1 : i;
    items.push_back(usage.substr(start, end - start));
    // For a group, steps past the "]"; an unclosed group ends at usage.size(), and end + 1 then
    // leaves the loop by the size check.
    i = usage[i] == '[' ? end + 1 : end;
  }
  return items;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // An empty text or a trailing separator yields an empty part, so the result always holds at
    // least one element, which WordsOf relies on when it reads tokens[0].
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string Join(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The words a command takes, and a case line for each option that takes a value.
struct CommandWords {
  std::vector<std::string_view> words;
  std::string value_cases;
};

CommandWords WordsOf(const Command& command) {
  CommandWords result;
  for (std::string_view item : UsageItems(command.usage)) {
    const std::vector<std::string_view> tokens = Split(item, ' ');
    // tokens[0] is empty for an empty "[]" group or for a group that starts with a space.
    if (tokens[0].empty()) continue;
    if (tokens[0][0] != '-') {
      // "show|toggle|…" and "bash" are words; an upper-case placeholder is the user's own.
      if (std::islower(static_cast<unsigned char>(tokens[0][0]))) {
        for (std::string_view word : Split(tokens[0], '|')) result.words.push_back(word);
      }
      continue;
    }
    const std::vector<std::string_view> options = Split(tokens[0], '|');
    result.words.insert(result.words.end(), options.begin(), options.end());
    // A flag with no value, such as --json, adds no value case.
    if (tokens.size() < 2) continue;
    const std::string_view value = tokens[1];
    // ":" is bash's no-op: a value that is neither a choice list nor a folder, such as NAME, gets
    // no suggestions.
    std::string reply = ":";
    if (value.find('|') != std::string_view::npos) {
      reply = "COMPREPLY=($(compgen -W \"" + Join(Split(value, '|')) + "\" -- \"$cur\"))";
    } else if (value == "DIR" || value == "FOLDER") {
      reply = "COMPREPLY=($(compgen -d -- \"$cur\"))";
    }
    for (std::string_view option : options) {
      // Each alias gets its own case line, e.g. models:--provider) COMPREPLY=($(compgen -W "ollama
      // modelscope" -- "$cur")); return ;;
      result.value_cases +=
          "    " + std::string(command.name) + ":" + std::string(option) + ") " + reply + "; return ;;\n";
    }
  }
  return result;
}

std::string BashScript() {
  std::string names, value_cases, word_cases;
  for (const Command& command : AllCommands()) {
    names += std::string(command.name) + ' ';
    const CommandWords words = WordsOf(command);
    value_cases += words.value_cases;
    if (!words.words.empty()) {
      word_cases += "    " + std::string(command.name) + ") COMPREPLY=($(compgen -W \"" + Join(words.words) +
                    " --help\" -- \"$cur\")) ;;\n";
    }
  }
  // Word 1 completes command names and the two global flags. After that, the first case matches
  // "command:previous word" to complete an option's value and returns. Otherwise the second case
  // offers the command's words plus --help, and an unknown command gets only --help.
  return "# bash completion for vantrel-cli (made by: vantrel-cli completion bash)\n"
         "_vantrel_cli() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  COMPREPLY=()\n"
         "  if ((COMP_CWORD == 1)); then\n"
         "    COMPREPLY=($(compgen -W \"" +
         names +
         "--help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case \"${COMP_WORDS[1]}:$prev\" in\n" +
         value_cases +
         "  esac\n"
         "  case \"${COMP_WORDS[1]}\" in\n" +
         word_cases +
         "    *) COMPREPLY=($(compgen -W \"--help\" -- \"$cur\")) ;;\n"
         "  esac\n"
         "}\n"
         "complete -F _vantrel_cli vantrel-cli\n";
}

int RunCompletion(AppServices& services, const Arguments& arguments) {
  if (arguments.size() != 1 || arguments[0] != "bash") {
    // Exactly one argument, "bash", is accepted.
    return UsageError(*FindCommand("completion"), "the one shell supported is bash");
  }
  std::fputs(BashScript().c_str(), stdout);
  return kExitOk;
}

}  // namespace

void AddCompletionCommands(std::vector<Command>& commands) {
  commands.push_back({"completion", "completion bash",
                      "print the bash completion script (source it, or put it into bash-completion's folder)",
                      RunCompletion});
}

}  // namespace vantrel::cli
