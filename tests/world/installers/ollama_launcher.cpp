// bin/ollama of the Ollama installer archive: runs the Ollama stand-in script that
// lies beside it ("ollama.py") as its child with the same arguments, standard streams
// and environment, forwards SIGTERM and SIGINT, and exits with the child's code. Being
// a native program, its process image is the installed file, as a real Ollama's is.
// The script sees this program as its interpreter (sys.executable), so a server that
// it starts by itself runs under this image too; such a start names the script as
// the first argument, which is dropped here.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

pid_t child = -1;

void Forward(int signal_number) {
  if (child > 0) kill(child, signal_number);
}

std::string SelfFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = SelfFolder() + "/ollama";
  const std::string script = SelfFolder() + "/ollama.py";
  static const char kBoot[] =
      "import runpy, sys\n"
      "script, sys.executable = sys.argv[1], sys.argv[2]\n"
      "sys.argv = [script] + sys.argv[3:]\n"
      "runpy.run_path(script, run_name='__main__')\n";
  std::vector<char*> arguments{const_cast<char*>("python3"), const_cast<char*>("-c"),
                               const_cast<char*>(kBoot), const_cast<char*>(script.c_str()),
                               const_cast<char*>(self.c_str())};
  int first = 1;
  if (argc > 1 && script == argv[1]) first = 2;
  for (int i = first; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);

  child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp("python3", arguments.data());
    std::perror("python3");
    _exit(127);
  }
  signal(SIGTERM, Forward);
  signal(SIGINT, Forward);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
