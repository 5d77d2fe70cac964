/*
 * Runs copies of the test child program under their own names. It checks that the process list
 * reports each child's executable, parent and group, and that killing by image name ends every
 * tree started under the named executable while a differently named process keeps running.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/command_interaction.h"
#include "platform/process_list.h"
#include "process_test_support.h"
#include "support/sandbox.h"

namespace vantrel::command_interaction {
namespace {

// Copies of the child program under other names, as other executables.
std::string CopyChildAs(const testing::TempDir& folder, const std::string& name) {
  std::string path = folder / name;
  // copy_file throws if the target already exists, so each name can be copied only once into a
  // given folder.
  std::filesystem::copy_file(testing::ChildProgram(), path);
  // Owner read, write and execute permission lets the copy be started as a program under its new
  // name.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Returns a pointer into `processes`, which is valid only while that vector lives, or null when no
// entry has the id.
const ProcessInfo* Find(const std::vector<ProcessInfo>& processes, pid_t id) {
  auto found =
      std::find_if(processes.begin(), processes.end(), [id](const auto& p) { return p.processId == id; });
  return found == processes.end() ? nullptr : &*found;
}

TEST(ProcessListTest, ListsProcessesWithTheirExecutables) {
  testing::TempDir folder;
  std::string program = CopyChildAs(folder, "vt-listed");
  ProcessHandle process = RunInConsoleSession({program, "sleep", "60000"});
  ASSERT_TRUE(process);
  auto processes = ListProcesses();
  const ProcessInfo* listed = Find(processes, process->id());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->executablePath, program);
  EXPECT_EQ(listed->parentId, ::getpid());
  // The child leads a group of its own, so its group id equals its process id.
  EXPECT_EQ(listed->groupId, process->id());
  const ProcessInfo* self = Find(processes, ::getpid());
  ASSERT_NE(self, nullptr);
  // The listed path is compared with the resolved link of this test's own executable.
  EXPECT_EQ(self->executablePath, std::filesystem::canonical("/proc/self/exe").string());
  process->KillGroup();
  process->Wait(-1);
}

TEST(ProcessListTest, KillByImageNameEndsTheNamedTreesAndNothingElse) {
  testing::TempDir folder;
  // Names of this run's own, so that copies of the suite running at once stay apart.
  const std::string suffix = "-" + std::to_string(::getpid());
  // The same name is passed again as the first argument, the name the victim sees for itself.
  const std::string victim_name = "vt-victim" + suffix;
  std::string victim = CopyChildAs(folder, victim_name);
  std::string descendant = CopyChildAs(folder, "vt-descendant");
  std::string bystander = CopyChildAs(folder, "vt-bystander");
  // Each victim starts a descendant with another name in its own group.
  CommandInteractor interactor;
  std::vector<CommandSession*> victims;
  for (int i = 0; i < 2; ++i)
    victims.push_back(
        interactor.RunCommand(victim, {victim_name, "spawn-exec", descendant, "60000", "read-stdin"}));
  ProcessHandle other = RunInConsoleSession({bystander, "sleep", "60000"});
  ASSERT_TRUE(other);
  std::vector<pid_t> doomed;
  for (CommandSession* session : victims) {
    ASSERT_NE(session, nullptr);
    doomed.push_back(session->process_id());
    std::string line;
    // Collects output until a whole line arrives, or until a wait of up to 10 seconds for more
    // data fails; that line holds the descendant's pid for stoi.
    while (line.find('\n') == std::string::npos && session->dataEvent.Wait(10000))
      line += session->TakeOutput();
    doomed.push_back(std::stoi(line));
  }

  // Two victims plus their two descendants make 4, even though the descendants run under another
  // name, because the kill takes each named process's whole tree.
  EXPECT_EQ(KillProcessesByImageName(victim_name), 4);
  for (pid_t pid : doomed) EXPECT_TRUE(testing::WaitUntilEnded(pid, 5000)) << pid;
  EXPECT_TRUE(testing::ProcessRunning(other->id()));
  // The seven-character prefix "vt-vict" is no process's whole image name, so it matches nothing.
  EXPECT_EQ(KillProcessesByImageName(victim_name.substr(0, 7)), 0);  // whole names only
  EXPECT_EQ(KillProcessesByImageName(""), 0);
  EXPECT_TRUE(testing::ProcessRunning(other->id()));
  other->KillGroup();
}

}  // namespace
}  // namespace vantrel::command_interaction
