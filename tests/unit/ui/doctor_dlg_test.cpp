// 诊断报告: lines appear as checks end, the whole report is selectable and copied as
// shown, and closing the dialog mid-check stops the check.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "ui/dialogs/doctor_dlg.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

// Hidden feeds JudgeGpu a report in which the 7b model ran on the CPU although the probe saw 8e9
// GPU bytes against 5e9 model bytes, with the fallback cause set to hidden devices and devices
// "-1"; the finished report's second line, its cause and its remedy are expected from this result.
DoctorResult Hidden() {
  GpuFallback fallback;
  fallback.cause = GpuFallbackCause::kDevicesHidden;
  fallback.devices = "-1";
  PlacementReport report;
  report.model = "deepseek-r1:7b";
  report.placement = {PlacementKind::kCpu, 0};
  report.model_bytes = 5000000000ull;
  report.probe_gpu_bytes = 8000000000ull;
  report.fallback = fallback;
  return JudgeGpu(report);
}

TEST(DoctorDlg, ShowsEachLineAsItsCheckEndsAndCopiesTheReport) {
  testing::EnsureApplication();
  // `second` holds the check back after its first line until the timer has captured the report
  // mid-check, so the "still checking" state can be compared at all.
  std::atomic<bool> second{false};
  DoctorDlg dialog([&](const DoctorReport& report, const DoctorOptions& options) {
    // The check body reports the install line, then polls every 5 ms until the test sets `second`
    // or the dialog cancels; the cancel test lets a closed dialog end the wait instead of leaving
    // the body blocked.
    report({DoctorCheck::kOllamaInstalled, DoctorFinding::kOk, true, "0.5.7", "/w/bin/ollama"});
    while (!second && !options.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    report(Hidden());
  });
  QString running, finished, copied;
  bool selectable = false;
  // Unparented timer that polls every 5 ms inside DoModal's loop and deletes itself on its last
  // tick.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* edit = qobject_cast<QPlainTextEdit*>(dialog.dialog().Find("edit_report"));
    if (!dialog.dialog().isVisible() || !edit) return;
    // First phase: wait for the install line, record the running text, then release the second
    // report; later ticks only wait for finished().
    if (running.isEmpty()) {
      if (!edit->toPlainText().contains(QStringLiteral("Ollama 0.5.7"))) return;
      running = edit->toPlainText();
      second = true;
      return;
    }
    if (!dialog.finished()) return;
    timer->stop();
    timer->deleteLater();
    finished = edit->toPlainText();
    // Selectable needs both a read-only edit and the mouse-selection flag.
    selectable = edit->isReadOnly() && (edit->textInteractionFlags() & Qt::TextSelectableByMouse);
    qobject_cast<QAbstractButton*>(dialog.dialog().Find("btn_copy"))->click();
    copied = QGuiApplication::clipboard()->text();
    // Confirm closes the dialog, which is what makes DoModal return kResultOk below.
    qobject_cast<QAbstractButton*>(dialog.dialog().Find("btn_confirm"))->click();
  });
  timer->start(5);
  EXPECT_EQ(dialog.DoModal(nullptr), kResultOk);
  // While checking, the first line is followed by a running line; the finished text below replaces
  // it with the GPU finding and a summary line.
  EXPECT_EQ(running, QString::fromUtf8("\xE2\x9C\x93 Ollama 0.5.7 已安装（/w/bin/ollama）\n正在检查..."));
  EXPECT_EQ(finished, QString::fromUtf8(
                          "\xE2\x9C\x93 Ollama 0.5.7 已安装（/w/bin/ollama）\n"
                          "\xE2\x9C\x97 模型 deepseek-r1:7b 运行在：CPU，但显卡（8 GB）放得下它\n"
                          "    原因：显卡被 CUDA_VISIBLE_DEVICES=-1 关闭了（之前的“程序修复”留下的设置）\n"
                          "    处理方法：请再执行一次“程序修复”，它会重新打开显卡并重启 Ollama\n"
                          "有检查未通过，请按提示处理。"));
  EXPECT_TRUE(selectable);
  // The clipboard must hold exactly the shown text.
  EXPECT_EQ(copied, finished);
}

TEST(DoctorDlg, ClosingStopsTheCheck) {
  testing::EnsureApplication();
  std::atomic<bool> started{false}, stopped{false};
  const auto before = std::chrono::steady_clock::now();
  {
    DoctorDlg dialog([&](const DoctorReport&, const DoctorOptions& options) {
      started = true;
      while (!options.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stopped = true;
    });
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      if (!started || !dialog.dialog().isVisible()) return;
      timer->stop();
      timer->deleteLater();
      qobject_cast<QAbstractButton*>(dialog.dialog().Find("btn_close"))->click();
    });
    timer->start(5);
    EXPECT_EQ(dialog.DoModal(nullptr), kResultClose);
    EXPECT_FALSE(dialog.finished());
  }
  EXPECT_TRUE(stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vantrel::ui
