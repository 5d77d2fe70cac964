// vantrel-cli's own texts as a person and bash meet them: --help's columns, the
// completion script made from the same table, and the pointer to Ollama's output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "support/nginx_server.h"
#include "support/sandbox.h"

namespace vantrel {
namespace {

using testing::BinaryDir;

class CliTexts : public testing::SandboxTest {
 protected:
  std::string Run(const std::vector<std::string>& argv, int expected_code = 0) {
    const std::string out = home() + "/out.txt";
    platform::RemoveFile(out);
    EXPECT_EQ(testing::RunProgram(argv, out), expected_code);
    return platform::ReadWholeFile(out).value_or("");
  }
  std::string Cli() const { return BinaryDir() + "/bin/vantrel-cli"; }
};

// Every command line of --help: "  <usage padded to the longest>  <summary>".
TEST_F(CliTexts, HelpColumnsLineUpAtTheLongestUsage) {
  std::istringstream help(Run({Cli(), "--help"}));
  std::vector<std::string> commands;
  size_t column = std::string::npos;
  bool in_commands = false;
  for (std::string line; std::getline(help, line);) {
    if (line == "Commands:") {
      in_commands = true;
      continue;
    }
    if (in_commands && line.empty()) break;
    if (!in_commands) continue;
    // Usages hold single spaces; the padding before the summary is two or more.
    const size_t padding = line.find("  ", 2);
    ASSERT_NE(padding, std::string::npos) << line;
    const size_t summary = line.find_first_not_of(' ', padding);
    if (column == std::string::npos) column = summary;
    EXPECT_EQ(summary, column) << line;
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_GE(commands.size(), 13u);
}

// The completion script, sourced into bash, completes commands, options, option values
// and folders.
TEST_F(CliTexts, BashCompletionCompletesFromTheCommandTable) {
  const std::string script = home() + "/vantrel-cli.bash";
  ASSERT_TRUE(platform::WriteFileAtomic(script, Run({Cli(), "completion", "bash"})));
  const std::string folder = home() + "/models-folder";
  platform::CreateOneDirectory(folder);
  const struct {
    std::string words, expected;
  } cases[] = {
      {"vantrel-cli de", "deploy"},
      {"vantrel-cli com", "completion"},
      {"vantrel-cli co", "completion config"},
      {"vantrel-cli deploy --q", "--quiet"},
      {"vantrel-cli deploy --j", "--json"},
      {"vantrel-cli models --provider m", "modelscope"},
      {"vantrel-cli source to", "toggle"},
      {"vantrel-cli pull x --store " + home() + "/models-f", folder},
      {"vantrel-cli deploy --model d", ""},
  };
  for (const auto& [words, expected] : cases) {
    const std::string program = "source " + script + "; COMP_WORDS=(" + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]}-1));"
                                " _vantrel_cli; printf '%s' \"${COMPREPLY[*]}\"";
    EXPECT_EQ(Run({"bash", "-c", program}), expected) << words;
  }
  EXPECT_NE(Run({Cli(), "completion", "zsh"}, 64).find("bash"), std::string::npos);
}

// An installed Ollama that stops at once: the failed launch names the file that holds
// Ollama's output, where its own complaint is.
TEST_F(CliTexts, OllamaThatDoesNotStartIsPointedAtItsLog) {
  const std::string ollama =
      WriteFile("drive/Vantrel/ollama_location/bin/ollama",
                "#!/bin/sh\necho 'Error: listen tcp: bind: address already in use' >&2\n"
                "exit 1\n");
  ASSERT_EQ(::chmod(ollama.c_str(), 0755), 0);
  UseServicesConfig("[services]\ndrive_roots=" + home() + "/drive\nregistry_base_url=http://127.0.0.1:1\n");
  Run({Cli(), "source", "ollama"});
  const std::string output = Run({Cli(), "launch"}, 1);
  const std::string log = home() + "/drive/Vantrel/logs/ollama.log";
  EXPECT_NE(output.find("Ollama is not running; its output: " + log + "\n"), std::string::npos) << output;
  EXPECT_NE(platform::ReadWholeFile(log).value_or("").find("bind: address already in use"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
