// The kit against hostile peers: a server that ignores Range and stalls, one that
// always fails, a host that never answers. A failing transfer ends with its cause and
// no spin; a stop ends every phase within a second; a stopped or failed task costs no
// processor time. Processor time is read from the process itself (the kit's threads
// run in it), not guessed from the clock.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "download/kit_downloader.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/silent_server.h"
#include "support/small_disk.h"
#include "support/test_services.h"
#include "world/download_kit/kit_test_support.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr uint64_t kMiB = 1 << 20;

// Processor time this process has used so far (every thread), in seconds.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time used while nothing of the kit should run.
double IdleCpuSeconds(milliseconds span) {
  const double before = CpuSeconds();
  std::this_thread::sleep_for(span);
  return CpuSeconds() - before;
}

int RequestsFor(const FaultServer& server, const std::string& path) {
  int found = 0;
  for (const std::string& line : server.Log()) found += line.find(" " + path + " ") != std::string::npos;
  return found;
}

// A stall is noticed after a second, a file gives up after four tries in a row, and a
// stop waits half a second at most for its checkpoint.
class KitHostileTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    env_.Set("VANTREL_DK_STALL_SECONDS", "1");
    env_.Set("VANTREL_DK_MAX_TRIES", "4");
    env_.Set("VANTREL_DK_STOP_WAIT_MS", "500");
    TestKit().Uninit();
    ASSERT_TRUE(TestKit().Init());
    WriteRandomFile(www_ / "f.bin", 8 * kMiB, 31);
  }

  TempDir www_;
  FaultServer fault_{www_.path()};
};

// Each failing transfer leaves at once with its cause: the Range-ignoring server that
// stalls is restarted from byte 0 a bounded number of times (no counter runs on), the
// failing server is given up after its tries, the missing file at the first answer.
TEST_F(KitHostileTest, FailingTransfersEndWithTheirCauseWithoutSpinning) {
  struct Case {
    const char* name;
    std::string path;
    uint8_t cause;
    int requests;
  };
  const Case cases[] = {
      {"server ignores Range and stalls", "/norange-stall/f.bin", DK_FAILURE_UNSTABLE, 4},
      {"server answers 500 every time", "/flaky/1000/f.bin", DK_FAILURE_UNREACHABLE, 4},
      {"file missing", "/flaky/0/missing.bin", DK_FAILURE_REFUSED, 1},
  };
  auto& kit = TestKit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t handle = kit.GetTaskID(Folder(c.name), "f.bin", fault_.url(c.path));
    ASSERT_NE(handle, 0u);
    const double cpu_before = CpuSeconds();
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(60);
    ASSERT_TRUE(kit.RunKitTask(handle, ModelProgress{}, std::nullopt,
                               KitRunLimits{[&] { return Clock::now() > deadline; }}));
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = CpuSeconds() - cpu_before;
    const dk_task_state state = KitState(handle);
    EXPECT_EQ(state.state, DK_STATE_FAILED);
    EXPECT_EQ(state.failure, c.cause);
    EXPECT_EQ(RequestsFor(fault_, c.path), c.requests);
    // Waiting for stalls and retries costs next to nothing; a spinning loop costs a core.
    EXPECT_LT(cpu, 0.2 * wall + 0.3) << cpu << " s of processor time in " << wall << " s";
    EXPECT_LT(IdleCpuSeconds(milliseconds(1000)), 0.05) << "a failed task uses no processor time";
  }
}

// A stop ends the task within a second whatever it is doing: connecting to a host that
// never answers, in a stall, waiting out a 30 s Retry-After, or transferring. The stop
// comes through the adapter (as the window's and Ctrl-C's do) and the task is stopped,
// its checkpoint written, when it returns; afterwards the task costs nothing.
TEST_F(KitHostileTest, StopEndsEveryPhaseWithinASecond) {
  SilentServer silent;
  NginxServer nginx(Served(www_.path(), "1m"));
  struct Case {
    const char* name;
    std::string url;
    std::function<bool(uint64_t handle, milliseconds running)> in_phase;
  };
  const auto after = [](milliseconds wait) {
    return [wait](uint64_t, milliseconds running) { return running >= wait; };
  };
  const auto received = [](uint64_t bytes, milliseconds then) {
    auto since = std::make_shared<std::optional<milliseconds>>();
    return [bytes, then, since](uint64_t handle, milliseconds running) {
      if (KitState(handle).done < bytes) return false;
      if (!*since) *since = running;
      return running - **since >= then;
    };
  };
  const Case cases[] = {
      {"connecting", silent.url("/f.bin"), after(milliseconds(500))},
      {"stalled", fault_.url("/norange-stall/f.bin"), after(milliseconds(700))},  // the stall limit is 1 s
      {"waiting for a retry", fault_.url("/retry-after/30/f.bin"), after(milliseconds(500))},
      {"transferring", nginx.url("/f.bin"), received(512 * 1024, milliseconds(0))},
  };
  auto& kit = TestKit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t handle = kit.GetTaskID(Folder(c.name), "f.bin", c.url);
    ASSERT_NE(handle, 0u);
    const auto started = Clock::now();
    std::optional<Clock::time_point> stop_asked;
    ASSERT_TRUE(kit.RunKitTask(
        handle, ModelProgress{}, std::nullopt, KitRunLimits{[&] {
          const auto running = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
          if (!stop_asked && (c.in_phase(handle, running) || running > milliseconds(20000)))
            stop_asked = Clock::now();
          return stop_asked.has_value();
        }}));
    ASSERT_TRUE(stop_asked);
    EXPECT_LT(Clock::now() - *stop_asked, milliseconds(1000));
    EXPECT_EQ(KitState(handle).state, DK_STATE_STOPPED);
    EXPECT_LT(IdleCpuSeconds(milliseconds(1000)), 0.05) << "a stopped task uses no processor time";
  }
}

// A stop that returns before its checkpoint is written (its bound shortened to 1 ms
// here) and a start right after it, again and again: every start is taken up once the
// checkpoint is written, none is lost and none outruns a later stop, and the file ends
// complete and exact.
TEST_F(KitHostileTest, StartRightAfterABoundedStopIsNeverLost) {
  env_.Set("VANTREL_DK_STOP_WAIT_MS", "1");
  TestKit().Uninit();
  ASSERT_TRUE(TestKit().Init());
  NginxServer nginx(Served(www_.path(), "4m"));
  auto& kit = TestKit();
  const std::string folder = Folder("restarts");
  for (int round = 0; round < 20; ++round) {
    const uint64_t handle = kit.GetTaskID(folder, "f.bin", nginx.url("/f.bin"));
    ASSERT_NE(handle, 0u);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::optional<uint64_t> first;
    // Stopped again once this start has brought new bytes: a lost start brings none.
    ASSERT_TRUE(kit.RunKitTask(
        handle,
        [&](double, uint64_t done, uint64_t, uint64_t) {
          if (!first) first = done;
          return done < *first + 64 * 1024;
        },
        std::nullopt, KitRunLimits{[&] { return Clock::now() > deadline; }}));
    ASSERT_LT(Clock::now(), deadline) << "round " << round << ": the start was lost";
  }
  const uint64_t handle = kit.GetTaskID(folder, "f.bin", nginx.url("/f.bin"));
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  ASSERT_TRUE(kit.RunKitTask(handle, ModelProgress{}, std::nullopt,
                             KitRunLimits{[&] { return Clock::now() > deadline; }}));
  EXPECT_EQ(KitState(handle).state, DK_STATE_FINISHED);
  EXPECT_TRUE(SameContent(www_ / "f.bin", folder + "/f.bin"));
}

// Ctrl-C ends a command-line download in a stall or waiting for a retry within a
// second of the signal (the process's own end included), with the status of a stop.
TEST_F(KitHostileTest, InterruptEndsACommandLineDownloadInEveryPhase) {
  struct Case {
    const char* name;
    std::string path;
    milliseconds after;
  };
  const Case cases[] = {
      {"stalled", "/norange-stall/f.bin", milliseconds(1500)},
      {"waiting for a retry", "/retry-after/30/f.bin", milliseconds(1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child({platform::ExecutableFolder() + "/vantrel-cli", "download", fault_.url(c.path),
                        Folder(std::string("cli-") + c.name), "f.bin"});
    for (int i = 0; i < 500 && RequestsFor(fault_, c.path) == 0; ++i)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_GT(RequestsFor(fault_, c.path), 0);
    std::this_thread::sleep_for(c.after);  // inside the stall (1 s limit) or the 30 s retry wait
    ASSERT_FALSE(child.Ended());
    const auto sent = Clock::now();
    child.Signal(SIGINT);
    while (!child.Ended() && Clock::now() - sent < std::chrono::seconds(5))
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_LT(Clock::now() - sent, milliseconds(1000));
    EXPECT_EQ(child.Wait(), 130);
  }
}

// A download onto a full disk (a small tmpfs in a mount namespace of the command's own)
// fails at once and says so: a single request, no retry, whether the space for a known
// size cannot be reserved or a write of a file whose size the server does not tell fails.
TEST_F(KitHostileTest, FullDiskEndsACommandLineDownloadAtOnceWithItsCause) {
  if (!SmallDisksAvailable()) GTEST_SKIP() << "needs root and mount namespaces (unshare -m)";
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"size known: the space cannot be reserved", "/flaky/0/f.bin"},
      {"size unknown: a write fails", "/nolength/f.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = home() + "/output.txt";
    const int code =
        RunOnSmallDisk(1024, Folder("disk"), R"(exec "$1" download "$2" "$DISK/dl" f.bin)",
                       {platform::ExecutableFolder() + "/vantrel-cli", fault_.url(c.path)}, output);
    const std::string text = platform::ReadWholeFile(output).value_or("");
    EXPECT_EQ(code, 1) << text;
    EXPECT_NE(text.find("the disk is full"), std::string::npos) << text;
    EXPECT_EQ(RequestsFor(fault_, c.path), 1) << "no retry against a full disk";
  }
}

// Root on behalf of a desktop user ("nobody"): the kit's files lie in that user's
// folders, so a link the user planted where the kit writes is replaced, never followed,
// and the file it points at (root's or the user's own) keeps its content.
TEST_F(KitHostileTest, UnderSudoPlantedLinksAreReplacedNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: sudo is played as root with SUDO_UID";
  constexpr uid_t kNobody = 65534;
  const auto give = [](const std::string& path) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
  };
  ::chmod(home().c_str(), 0755);
  give(home() + "/.local/share");
  const std::string folder = Folder("user-downloads");
  give(folder);
  const std::string root_file = home() + "/root-file", own_file = folder + "/own";
  ASSERT_TRUE(platform::WriteFileAtomic(root_file, "root's"));
  ::chmod(root_file.c_str(), 0666);  // even writable for everyone, it is not reached
  ASSERT_TRUE(platform::WriteFileAtomic(own_file, "the user's"));
  ASSERT_EQ(::lchown(own_file.c_str(), kNobody, kNobody), 0);
  env_.Unset("PKEXEC_UID");
  env_.Set("SUDO_UID", std::to_string(kNobody));
  TestKit().Uninit();
  ASSERT_TRUE(TestKit().Init());

  NginxServer nginx(Served(www_.path()));
  const struct {
    const char* name;
    std::string planted;  // the suffix of the planted link beside the file
    std::string target;
  } cases[] = {
      {"data file to root's file", ".dkpart", root_file},
      {"data file to the user's own file", ".dkpart", own_file},
      {"resume record to root's file", ".dkpart.cfg", root_file},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(index++) + ".bin";
    const std::string link = folder + "/" + name + c.planted;
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    auto& kit = TestKit();
    const uint64_t handle = kit.GetTaskID(folder, name, nginx.url("/f.bin"));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(kit.RunKitTask(handle, FileProgress{}));
    EXPECT_EQ(KitState(handle).state, DK_STATE_FINISHED);
    EXPECT_TRUE(SameContent(www_ / "f.bin", folder + "/" + name));
    struct stat info {};
    ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(platform::ReadWholeFile(root_file), "root's");
    EXPECT_EQ(platform::ReadWholeFile(own_file), "the user's");
  }
}

}  // namespace
}  // namespace vantrel::testing
