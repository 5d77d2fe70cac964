// The main window's commands and start-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include "app/model_source.h"
#include "app/paths.h"
#include "app/progress_pipe.h"
#include "app/settings_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/sandbox.h"
#include "support/test_services.h"
#include "ui/frame/main_window.h"
#include "ui/qt/dialog_owners.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

// Counts how often the stubbed clean body and restart ran, so a declined question can be shown to
// run neither.
struct Counters {
  int clean_runs = 0;
  int restarts = 0;
};

// What the two sources answered, as a measurement gives it.
std::vector<SourceReading> TwoReadings(const CancelFn&) {
  // The registry answers 1 MiB with a first byte after 120 ms at 2.5 * 2^20 bytes/s, which the
  // switch dialog shows as "2.50MB/S"; the mirror fails with no byte in time, shown as the no-data
  // text.
  SourceReading registry, mirror;
  registry.source = ModelSource::kOllamaRegistry;
  registry.bytes = 1 << 20;
  registry.first_byte = std::chrono::milliseconds(120);
  registry.bytes_per_second = 2.5 * (1 << 20);
  mirror.source = ModelSource::kModelScope;
  mirror.failure = SourceReadFailure::kNoByteInTime;
  return {registry, mirror};
}

Backend TestBackend(Counters& counters) {
  // Default services, with only source measurement, cleaning and restart replaced, so commands run
  // without a real network measurement or restart.
  Backend backend = DefaultBackend(testing::TestAppServices());
  backend.measure_sources = TwoReadings;
  // The comma expression counts the run and returns 0.
  backend.clean = [&counters](task_scheduler::Context&) { return ++counters.clean_runs, 0; };
  backend.restart_and_exit = [&counters] { ++counters.restarts; };
  return backend;
}

class MainDlgTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    testing::EnsureApplication();
  }
};

TEST_F(MainDlgTest, SwitchingTheSourceTwiceReturnsTheFirstValue) {
  // A source already chosen: the deployment page's first-use probe leaves it alone.
  SetModelSourceV2(true);
  Counters counters;
  ProgressChannel progress(home() + "/progress");
  MainWindow window(TestBackend(counters), progress);
  const bool first = GetModelSourceV2();
  // The first switch must flip the source and the second must bring back the starting value.
  for (bool expected : {!first, first}) {
    std::string text;
    // The inspect callback reads the message label just before confirm is clicked, while the
    // dialog is still open.
    testing::AnswerNextDialog("btn_confirm", [&] {
      auto dialogs = DialogOwners::Instance().OpenDialogs();
      text = qobject_cast<QLabel*>(dialogs.back()->findChild<QWidget*>("text_content"))->text().toStdString();
    });
    window.OnCommand(kCommandSwitchSource);
    EXPECT_EQ(GetModelSourceV2(), expected);
    EXPECT_NE(text.find("更换模型源成功！"), std::string::npos);
    // Both sources' figures, measured before the switch.
    EXPECT_NE(text.find("ollama：首字节120毫秒，2.50MB/S"), std::string::npos) << text;
    EXPECT_NE(text.find("modelscope：未收到数据"), std::string::npos) << text;
  }
}

// 1366 x 768 at 125 % leaves about 1093 x 582 (minus a panel): the window is taller.
TEST(KeepInside, TheCaptionStaysOnTheScreen) {
  // Worked cases: 900 + 600 exceeds 1093, so x becomes 1093 - 600 = 493, and 400 + 400 exceeds
  // 560, so y becomes 560 - 400 = 160; a frame 690 high cannot fit in 560, so its top is pinned at
  // 0 to keep the caption visible.
  const QRect area(0, 0, 1093, 560);
  struct Case {
    QRect frame;
    QPoint top_left;
  } cases[] = {
      {{36, -55, 1040, 690}, {36, 0}},     // centred on a small screen: caption above it
      {{100, 50, 600, 400}, {100, 50}},    // fits: unchanged
      {{900, 400, 600, 400}, {493, 160}},  // off the bottom right: moved back
      {{-30, 10, 600, 400}, {0, 10}},
  };
  for (const Case& c : cases) {
    const QRect inside = KeepInside(c.frame, area);
    EXPECT_EQ(inside.topLeft(), c.top_left) << c.frame.x() << "," << c.frame.y();
    // Only the position moves; the size is always kept.
    EXPECT_EQ(inside.size(), c.frame.size());
  }
}

// As the command line's: the settings file, and Ollama's address in OLLAMA_HOST for
// this process and machine-wide.
TEST_F(MainDlgTest, EveryStartWritesTheSettingsFileAndOllamasAddress) {
  Counters counters;
  ProgressChannel progress(home() + "/progress");
  const std::string settings = SettingsFilePath();
  // The sandbox starts without the settings file, so its presence afterwards shows the window's
  // construction wrote it.
  ASSERT_FALSE(platform::FileExists(settings));
  // With OLLAMA_HOST removed, any value read afterwards must come from the window's start-up.
  env_.Unset("OLLAMA_HOST");
  MainWindow window(TestBackend(counters), progress);
  EXPECT_TRUE(platform::FileExists(settings)) << settings;
  const std::string host = platform::GetProcessVariable("OLLAMA_HOST");
  EXPECT_TRUE(host.starts_with("127.0.0.1:")) << host;
  EXPECT_EQ(platform::ReadMachineVariable("OLLAMA_HOST"), host);
}

TEST_F(MainDlgTest, DecliningTheCleanCacheQuestionLeavesEverything) {
  // Both cancel and close count as declining the question.
  for (const char* answer : {"btn_cancel", "btn_close"}) {
    Counters counters;
    ProgressChannel progress(home() + "/progress");
    MainWindow window(TestBackend(counters), progress);
    testing::AnswerNextDialog(answer);
    window.OnCommand(kCommandCleanCache);
    EXPECT_EQ(counters.clean_runs, 0) << answer;
    EXPECT_EQ(counters.restarts, 0) << answer;
    // Declining must not leave the window disabled.
    EXPECT_TRUE(window.isEnabled());
  }
}

TEST_F(MainDlgTest, ConfirmedCleaningRunsTheBodyThenRestarts) {
  Counters counters;
  ProgressChannel progress(home() + "/progress");
  MainWindow window(TestBackend(counters), progress);
  // The first answerer confirms the question; its inspect arms a second one that skips the
  // question dialog still open at that moment, so it answers the dialog that follows.
  testing::AnswerNextDialog("btn_confirm", [] {
    // After the notice (3000 ms pause) comes the "清理完成" message.
    testing::AnswerNextDialog("btn_confirm", {}, DialogOwners::Instance().OpenDialogs().back());
  });
  window.OnCommand(kCommandCleanCache);
  EXPECT_EQ(counters.clean_runs, 1);
  EXPECT_EQ(counters.restarts, 1);
}

TEST_F(MainDlgTest, StartupWritesTheProgressLinesInOrderThenShows) {
  Counters counters;
  ProgressChannel progress(home() + "/progress");
  // Opened before the window exists so the start-up lines reach this reader; non-blocking so the
  // drain loop below ends once nothing is left.
  int reader = ::open(progress.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  MainWindow window(TestBackend(counters), progress);
  // Right after construction the window is hidden; it shows later from the event loop, polled here
  // for up to 5 s.
  EXPECT_FALSE(window.isVisible());
  QElapsedTimer clock;
  clock.start();
  while (!window.isVisible() && clock.elapsed() < 5000) QTest::qWait(10);
  EXPECT_TRUE(window.isVisible());
  std::string lines;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(reader, buffer, sizeof buffer)) > 0) lines.append(buffer, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(lines, "state:加载中...\nprogress:30\nprogress:60\nprogress:80\nprogress:100\nexit:\n");
  EXPECT_EQ(window.windowTitle(), "Vantrel");
  // The shown height lies between kMainHeight + 1 and kMainHeight + 10.
  EXPECT_GE(window.height(), kMainHeight + 1);  // the bottom edge moved down by 1 to 5
  EXPECT_LE(window.height(), kMainHeight + 10);
}

TEST_F(MainDlgTest, TheDeferredChecksInitTheKitAndRefuseA32BitSystem) {
  // The kit is initialised once at both bitnesses; only at 32 does a warning dialog open, which is
  // confirmed and its text captured, while at 64 the text stays empty.
  for (int bitness : {64, 32}) {
    Counters counters;
    Backend backend = TestBackend(counters);
    int kit_inits = 0;
    backend.init_download_kit = [&] { ++kit_inits; };
    backend.os_bitness = [bitness] { return bitness; };
    ProgressChannel progress(home() + "/progress");
    std::string text;
    if (bitness == 32)
      testing::AnswerNextDialog("btn_confirm", [&] {
        auto* dialog = DialogOwners::Instance().OpenDialogs().back();
        text = qobject_cast<QLabel*>(dialog->findChild<QWidget*>("text_content"))->text().toStdString();
      });
    MainWindow window(backend, progress);
    QTRY_COMPARE_WITH_TIMEOUT(kit_inits, 1, 5000);
    // The extra 50 ms gives any later dialog the chance to open before the check that none is
    // left.
    QTest::qWait(50);
    EXPECT_EQ(text.find("亲爱的用户，您当前Windows系统为32位") != std::string::npos, bitness == 32);
    EXPECT_FALSE(DialogOwners::Instance().AnyDialogOpen());
  }
}

TEST_F(MainDlgTest, TrayCommandsHideAndToggleTheWindow) {
  Counters counters;
  ProgressChannel progress(home() + "/progress");
  MainWindow window(TestBackend(counters), progress);
  window.show();
  // Toggle hides a shown window and shows a hidden one; hide hides regardless.
  window.OnCommand(kCommandToggle);
  EXPECT_FALSE(window.isVisible());
  window.OnCommand(kCommandToggle);
  EXPECT_TRUE(window.isVisible());
  window.OnCommand(kCommandHide);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace vantrel::ui
