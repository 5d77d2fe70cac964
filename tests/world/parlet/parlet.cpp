// Parlet, the chat client, as the tests need it: on its first start it writes its
// configuration file (settings.aiProvider and settings.ollamaModel empty, a few
// other members); it appends its command line to "parlet-runs.log" beside its
// executable; then it stays running until it is killed or sent SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

fs::path ConfigPath() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base =
      config_home && *config_home ? fs::path(config_home) : fs::path(home ? home : ".") / ".config";
  return base / "Parlet" / "config.json";
}

void WriteFirstConfig(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary);
    out << "{\n  \"version\": 3,\n  \"settings\": {\n    \"theme\": \"light\",\n"
           "    \"language\": \"zh-CN\",\n    \"aiProvider\": \"\",\n"
           "    \"ollamaModel\": \"\"\n"
           "  },\n  \"windowBounds\": {\"width\": 1024, \"height\": 720}\n}\n";
  }
  fs::rename(temporary, path, error);
}

void RecordRun(int argc, char** argv) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  std::ofstream log(self.parent_path() / "parlet-runs.log", std::ios::app);
  log << "{\"pid\": " << getpid() << ", \"argv\": [";
  for (int i = 0; i < argc; ++i) log << (i ? ", " : "") << JsonString(argv[i]);
  log << "]}\n";
}

void Quit(int) { _exit(0); }

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, Quit);
  RecordRun(argc, argv);
  const fs::path config = ConfigPath();
  if (!fs::exists(config)) WriteFirstConfig(config);
  for (;;) pause();
}
