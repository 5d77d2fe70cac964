// The dialog framework: message dialog sizes and results, busy notices, the owner rule.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <thread>

#include <atomic>

#include "ui/dialogs/busy_notice_dlg.h"
#include "ui/dialogs/custom_text_dlg.h"
#include "ui/frame/tooltip.h"
#include "ui/qt/dialog_owners.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

// Measures the line with the content label's own font; a throwaway dialog supplies that font. The
// 10000-pixel box with no flags keeps the line on one row.
int MeasuredWidth(const std::string& line) {
  CustomTextDlg probe("提示", "确定", "", 300, 184);
  auto* content = qobject_cast<QLabel*>(probe.dialog().Find("text_content"));
  return QFontMetrics(content->font())
      .boundingRect(QRect(0, 0, 10000, 10000), 0, QString::fromStdString(line))
      .width();
}

TEST(CustomTextDlg, WidensForWideTextAndReturnsTheButtonIds) {
  testing::EnsureApplication();
  const std::string wide = "无法使用当前软件，将以将Windows系统升级到Win10以上再进行使用";
  const std::string narrow = "更换模型源成功！";
  // Makes sure the wide line really exceeds the 300-pixel threshold with this font; otherwise the
  // widening case would test nothing.
  ASSERT_GT(MeasuredWidth(wide) + 50, 300);

  // Widening follows the rule from the layout test: the measured text plus 50 when that exceeds
  // the asked 300, otherwise 300. Each button maps to its own result id.
  struct Case {
    std::string line, button;
    int expected_result, expected_width;
  } cases[] = {
      {wide, "btn_confirm", kResultOk, MeasuredWidth(wide) + 50},
      {narrow, "btn_cancel", kResultCancel, 300},
      {narrow, "btn_close", kResultClose, 300},
  };
  for (const auto& c : cases) {
    CustomTextDlg dialog("提示", "确定", "取消", 300, 184);
    dialog.AddLine(c.line);
    int width = 0;
    // The width is read in the callback, while the dialog is still shown.
    testing::AnswerNextDialog(QString::fromStdString(c.button), [&] { width = dialog.dialog().width(); });
    EXPECT_EQ(dialog.DoModal(nullptr), c.expected_result) << c.button;
    // The shown window is 10 pixels wider than the content width, matching the shadow margin in
    // the layout test.
    EXPECT_EQ(width, c.expected_width + 10) << c.line;
  }
}

TEST(CustomTextDlg, EmptyCancelTextShowsOnlyConfirm) {
  testing::EnsureApplication();
  CustomTextDlg dialog("提示", "确定", "", 280, 184);
  dialog.AddLine("修复完成，请重新启动部署工具");
  bool cancel_shown = true, confirm_shown = false;
  // Visibility is read inside the callback because both buttons report hidden once the dialog has
  // closed.
  testing::AnswerNextDialog("btn_close", [&] {
    cancel_shown = dialog.dialog().Find("btn_cancel")->isVisible();
    confirm_shown = dialog.dialog().Find("btn_confirm")->isVisible();
  });
  EXPECT_EQ(dialog.DoModal(nullptr), kResultClose);
  EXPECT_FALSE(cancel_shown);
  EXPECT_TRUE(confirm_shown);
}

TEST(BusyNotice, DotsCycleOneTwoThreeOne) {
  std::string dots;
  std::vector<std::string> seen;
  // Each call gets the previous result: empty starts at one dot, and three dots wrap back to one.
  for (int i = 0; i < 5; ++i) seen.push_back(dots = NextBusyDots(dots));
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "...", ".", ".."}));
}

// The body loops on a worker until released or cancelled. A 5 ms polling timer waits for the
// notice to appear, then stops and deletes itself and reads the timer period. It then drives three
// ticks by hand and releases the body so the notice can close with kResultOk.
TEST(BusyNotice, RunsTheBodyOnAWorkerTicksEvery500MsAndEndsWithOne) {
  testing::EnsureApplication();
  std::atomic<bool> ran_on_worker{false};
  const auto ui_thread = std::this_thread::get_id();
  std::atomic<bool> release{false};
  CleanCacheDlg notice(
      [&](task_scheduler::Context& context) {
        ran_on_worker = std::this_thread::get_id() != ui_thread;
        while (!release && !context.cancel_requested()) context.Sleep(std::chrono::milliseconds(5));
        return 0;
      },
      std::chrono::milliseconds(0));
  std::vector<std::string> texts;
  int period = 0;
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    if (!notice.dialog().isVisible()) return;
    timer->stop();
    timer->deleteLater();
    // The period is read from the dialog's own timer, not measured.
    period = notice.dialog().TimerPeriod(kBusyTimerId);
    texts.push_back(notice.ShownText());
    for (int i = 0; i < 3; ++i) {
      notice.OnTimer(kBusyTimerId);  // one tick of timer 68
      texts.push_back(notice.ShownText());
    }
    // Set last, so every text is recorded while the notice is still open.
    release = true;
  });
  timer->start(5);
  EXPECT_EQ(notice.DoModal(nullptr), kResultOk);
  EXPECT_TRUE(ran_on_worker);
  EXPECT_EQ(period, 500);
  EXPECT_EQ(texts, (std::vector<std::string>{"正在清理缓存.", "正在清理缓存..", "正在清理缓存...",
                                             "正在清理缓存."}));
}

TEST(BusyNotice, AThrowingBodyStillClosesTheNotice) {
  testing::EnsureApplication();
  RepairTipDlg notice([](task_scheduler::Context&) -> int { throw std::runtime_error("boom"); },
                      std::chrono::milliseconds(0));
  // The exception does not reach DoModal, and the notice closes with the normal result.
  EXPECT_EQ(notice.DoModal(nullptr), kResultOk);
}

// Escape and the window's close request: a message dialog closes with 8; a busy notice
// stays until its task reports completion.
TEST(Dialogs, EscapeClosesMessagesWithEightAndNeverABusyNotice) {
  // The key click is posted after 50 ms, so it arrives once the modal loop is running.
  testing::EnsureApplication();
  CustomTextDlg message("提示", "确定", "", 280, 184);
  QTimer::singleShot(50, [&] { QTest::keyClick(&message.dialog(), Qt::Key_Escape); });
  EXPECT_EQ(message.DoModal(nullptr), kResultClose);

  std::atomic<bool> release{false};
  RepairTipDlg notice(
      [&](task_scheduler::Context& context) {
        while (!release && !context.cancel_requested()) context.Sleep(std::chrono::milliseconds(5));
        return 0;
      },
      std::chrono::milliseconds(0));
  bool open_after_escape = false;
  QTimer::singleShot(50, [&] {
    QTest::keyClick(&notice.dialog(), Qt::Key_Escape);
    // Both Escape and an explicit close request are sent, and pending events are processed, before
    // visibility is checked. Only releasing the body closes the notice.
    notice.dialog().close();
    QCoreApplication::processEvents();
    open_after_escape = notice.dialog().isVisible();
    release = true;
  });
  EXPECT_EQ(notice.DoModal(nullptr), kResultOk);
  EXPECT_TRUE(open_after_escape);
}

// DialogOwners is a process-wide instance, so the test unregisters both of its stack windows
// before they are destroyed.
TEST(DialogOwners, MainWindowsIgnoreInputWhileAnyDialogIsOpen) {
  testing::EnsureApplication();
  QWidget main_window;
  main_window.show();
  auto& owners = DialogOwners::Instance();
  owners.RegisterMainWindow(&main_window);
  bool enabled_during_outer = true, enabled_during_inner = true;
  testing::AnswerNextDialog("btn_confirm", [&] {
    enabled_during_outer = main_window.isEnabled();
    // A second dialog on top; closing it must not enable the window yet.
    testing::AnswerNextDialog("btn_confirm");
    CustomTextDlg inner("提示", "确定", "", 280, 184);
    inner.DoModal(nullptr);
    // Read after the inner dialog has closed but while the outer one is still open.
    enabled_during_inner = main_window.isEnabled();
  });
  CustomTextDlg outer("提示", "确定", "", 280, 184);
  EXPECT_EQ(outer.DoModal(&main_window), kResultOk);
  EXPECT_FALSE(enabled_during_outer);
  EXPECT_FALSE(enabled_during_inner);
  EXPECT_TRUE(main_window.isEnabled());
  EXPECT_FALSE(owners.AnyDialogOpen());

  // A main window registered while a dialog is open starts disabled.
  QWidget late;
  testing::AnswerNextDialog("btn_confirm", [&] { owners.RegisterMainWindow(&late); });
  CustomTextDlg third("提示", "确定", "", 280, 184);
  third.DoModal(&main_window);
  // Once the last dialog closes, the late window is enabled, like the first.
  EXPECT_TRUE(late.isEnabled());
  owners.UnregisterMainWindow(&main_window);
  owners.UnregisterMainWindow(&late);
}

}  // namespace
}  // namespace vantrel::ui

namespace vantrel::ui {
namespace {

TEST(ToolTips, ShowAfterTheDelayBelowTheCursorAndHideOnPressOrAfterTheirTime) {
  testing::EnsureApplication();
  // The last timing is the vertical offset checked below: the popup sits 24 pixels under the
  // cursor point.
  ToolTipFactory tooltips(TooltipTimings{30, 60, 24});
  tooltips.Install();
  QWidget window;
  window.resize(200, 100);
  auto* button = new QPushButton(&window);
  button->setToolTip("关闭");
  button->setGeometry(10, 10, 50, 30);
  window.show();

  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &move);
  // QTRY then polls for up to 2 seconds, first for the popup to appear and then for it to hide on
  // its own.
  EXPECT_FALSE(tooltips.popup()->isVisible());  // not before the delay
  QTRY_VERIFY_WITH_TIMEOUT(tooltips.popup()->isVisible(), 2000);
  EXPECT_EQ(tooltips.popup()->findChild<QLabel*>("txt_tip")->text(), "关闭");
  EXPECT_EQ(tooltips.popup()->pos(), button->mapToGlobal(QPoint(5, 5)) + QPoint(0, 24));
  QTRY_VERIFY_WITH_TIMEOUT(!tooltips.popup()->isVisible(), 2000);  // the hide timer

  QApplication::sendEvent(button, &move);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // A press after a new move must cancel the pending show: after 100 ms the popup stays hidden and
  // no text is queued.
  QApplication::sendEvent(button, &press);
  QTest::qWait(100);
  EXPECT_FALSE(tooltips.popup()->isVisible());
  EXPECT_TRUE(tooltips.pending_text().isEmpty());
}

}  // namespace
}  // namespace vantrel::ui
