/*
 * Drives the main window through a fixed series of states and dialogs, saves each one as a PNG in
 * a folder, then quits the application. StartScreenshotTour attaches a Tour to the window and runs
 * it 400 ms after the window's startupCompleted signal. Run changes controls directly and captures
 * after each change. For dialogs, Modal arms a timer before opening the dialog modally; the
 * dialog's own event loop runs that timer, which captures the screen and then closes the dialog,
 * so each call returns before the next step starts.
 */
#include "ui/screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>

#include "ui/busy_notice_dlg.h"
#include "ui/dialog_owners.h"
#include "ui/main_dlg.h"
#include "ui/messages.h"

namespace vantrel::ui {

namespace {

// The window and the newest dialog as a user sees them, on a plain desktop.
void Capture(CMainDlg& window, const QString& path) {
  // Flushes pending layout requests, so that the grab shows the geometry produced by the control
  // changes just made.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The canvas is 80 pixels wider and taller than the window, which leaves a 40-pixel border of
  // desktop colour on every side.
  QImage screen(window.size() + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
  screen.fill(QColor(0xe9, 0xed, 0xf3));
  QPainter painter(&screen);
  QPoint origin(40, 40);
  painter.drawPixmap(origin, window.grab());
  std::vector<QWidget*> dialogs = DialogOwners::Instance().OpenDialogs();
  if (!dialogs.empty()) {
    QWidget* dialog = dialogs.back();
    // Centres the newest open dialog over the window. Example: a 600x400 window and a 300x200
    // dialog put the dialog at (40+150, 40+100).
    QPoint at = origin + (QPoint(window.width(), window.height()) - QPoint(dialog->width(), dialog->height())) / 2;
    painter.drawPixmap(at, dialog->grab());
  }
  painter.end();
  screen.save(path);
}

struct Step {
  QString name;
  std::function<void()> open;   // shows a dialog modally (or changes the window)
  int capture_after_ms = 150;
};

class Tour : public QObject {
 public:
  // Parented to the window, so the tour is deleted together with it.
  Tour(CMainDlg& window, QString folder) : QObject(&window), window_(window), folder_(std::move(folder)) {}

  void Run() {
    QDir().mkpath(folder_);
    auto shot = [this](const QString& name) { Capture(window_, folder_ + "/" + name + ".png"); };
    auto& c = window_.controls();
    shot("01-main-download");
    c.SetText("text_need_space", "6.12 GB");
    c.SetText("text_free_space", "182.40 GB");
    c.SetText("cbx_select_model", "");
    c.Show("wnd_page_down_tip_background");
    shot("02-main-download-tip");
    c.Hide("wnd_page_down_tip_background");
    c.Hide("btn_download");
    c.Show("pg_download");
    c.SetProgress("pg_download", 42);
    c.SetText("text_tools_download_progress", "(42%，3.20 MB/S)");
    shot("03-main-download-phase0");
    c.Hide("wnd_tools_progress");
    c.Show("wnd_model_progress");
    c.SetProgress("pg_download", 67);
    c.SetText("text_model_download_progress", "(67.25%，8.51 MB/S)");
    shot("04-main-download-phase2");
    c.Hide("pg_download");
    c.Show("btn_download_fail");
    c.Show("wnd_fail_tip");
    c.SetText("text_download_fail", "请检查网络后重新下载");
    shot("05-main-download-failed");
    if (auto* stack = window_.findChild<QStackedWidget*>(QStringLiteral("tabctrl_main")))
      stack->setCurrentIndex(1);
    c.Show("img_launch_icon");
    c.SetText("text_exist_model_name", "已选中DeepSeek-R1 7B");
    c.SetAttribute("text_exist_model_name", "colorText", "#999999");
    shot("06-main-launch");
    c.SetText("text_exist_model_name", "缺少模型，请重新下载");
    c.SetAttribute("text_exist_model_name", "colorText", "#e10200");
    shot("07-main-launch-missing-model");
    if (auto* stack = window_.findChild<QStackedWidget*>(QStringLiteral("tabctrl_main")))
      stack->setCurrentIndex(0);
    c.Hide("btn_download_fail");
    c.Hide("wnd_fail_tip");
    c.Show("btn_download");

    // Dialog shots are numbered from 8 on, after the seven window shots, and padded to two digits
    // with a leading zero ("08").
    int index = 8;
    auto message = [&](const QString& name, CustomTextSpec spec) {
      // Each message dialog is captured 200 ms after it opens and then ended with kResultOk.
      Modal(QStringLiteral("%1-%2").arg(index++, 2, 10, QChar('0')).arg(name),
            [this, spec] { ShowMessage(&window_, spec); }, 200, kResultOk);
    };
    message("message-clean-question", messages::CleanCacheQuestion());
    message("message-after-repair", messages::AfterRepair());
    message("message-after-cleaning", messages::AfterCleaning());
    message("message-source-switched", messages::AfterSourceSwitch());
    message("message-32-bit", messages::Refuse32Bit());
    message("message-old-windows", messages::RefuseOldWindows());
    // A body that sleeps for 30 seconds keeps each busy dialog open well past its 1150 ms capture,
    // and the capture timer is what ends the dialog.
    auto wait_body = [](task_scheduler::Context& context) {
      context.Sleep(std::chrono::seconds(30));
      return 0;
    };
    Modal(QStringLiteral("%1-busy-repair").arg(index++), [this, wait_body] {
      RepairTipDlg(wait_body).DoModal(&window_);
    }, 1150, kResultOk);
    Modal(QStringLiteral("%1-busy-clean-cache").arg(index++), [this, wait_body] {
      CleanCacheDlg(wait_body).DoModal(&window_);
    }, 1150, kResultOk);
    // Reached only after the last modal call has returned; it ends the event loop with code 0.
    QCoreApplication::exit(0);
  }

 private:
  // Captures while the modal dialog runs, then ends it.
  void Modal(const QString& name, const std::function<void()>& open, int after_ms, int result) {
    // The timer is armed before open() because open() blocks inside the dialog's modal loop, and
    // the timer fires within that loop. It is parented to the tour, so it is dropped if the tour
    // goes away first.
    QTimer::singleShot(after_ms, this, [this, name, result] {
      Capture(window_, folder_ + "/" + name + ".png");
      auto dialogs = DialogOwners::Instance().OpenDialogs();
      if (!dialogs.empty()) static_cast<QDialog*>(dialogs.back())->done(result);
    });
    open();
  }

  CMainDlg& window_;
  QString folder_;
};

}  // namespace

void StartScreenshotTour(CMainDlg& window, const QString& folder) {
  auto* tour = new Tour(window, folder);
  // The single-shot connection means the tour runs only once, even if startupCompleted is emitted
  // again. The further 400 ms delay comes before the first shot.
  QObject::connect(&window, &CMainDlg::startupCompleted, tour, [tour] {
    QTimer::singleShot(400, tour, [tour] { tour->Run(); });
  }, Qt::SingleShotConnection);
}

}  // namespace vantrel::ui
