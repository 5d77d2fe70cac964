#include "screenshot_tour.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

#include <QComboBox>
#include <QLabel>

#include <cstdio>
#include <vector>

#include "present/flow_texts.h"
#include "ui/dialogs/busy_notice_dlg.h"
#include "ui/dialogs/messages.h"
#include "ui/dialogs/open_address.h"
#include "ui/frame/main_window.h"
#include "ui/pages/main_pages.h"
#include "ui/qt/dialog_owners.h"
#include "ui/qt/layouts.h"
#include "ui/qt/qt_controls.h"

namespace vantrel::ui {

namespace {

// The window and the newest dialog as the screen shows them. The picture is the harness's
// (scripts/screenshots): it reads the line "vantrel-screenshots: shot NAME X Y WIDTH HEIGHT"
// (the screen area of the window and the dialog) and writes the PNG at `path`, or a file
// NAME.again beside it when another program's window (the chat client the deployment
// opened) came over them: they are raised and asked for again. The window is not
// repainted until the answer is there, so the screen holds the state being pictured.
void Capture(MainWindow& window, const QString& path) {
  constexpr int kAttempts = 5;
  const QString again = QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + ".again";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<QWidget*> dialogs = DialogOwners::Instance().OpenDialogs();
    QWidget* dialog = dialogs.empty() ? nullptr : dialogs.back();
    // Above any other program's window, and painted there.
    window.raise();
    if (dialog != nullptr) dialog->raise();
    QElapsedTimer exposed;
    exposed.start();
    while (exposed.elapsed() < 150) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
    QRect area = window.frameGeometry();
    if (dialog != nullptr) area = area.united(dialog->frameGeometry());
    QFile::remove(path);
    QFile::remove(again);
    std::printf("vantrel-screenshots: shot %s %d %d %d %d\n",
                qUtf8Printable(QFileInfo(path).completeBaseName()), area.x(), area.y(), area.width(),
                area.height());
    std::fflush(stdout);
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!QFileInfo::exists(path) && !QFileInfo::exists(again) && !deadline.hasExpired())
      QThread::msleep(20);
    if (QFileInfo::exists(path)) return;
    if (!QFileInfo::exists(again)) break;
  }
  QFile::remove(again);
  std::fprintf(stderr, "screenshots: no picture %s (run me through scripts/screenshots)\n",
               qUtf8Printable(path));
  QCoreApplication::exit(1);
}

// The "切换模型源" message's figures as a measurement of both sources gives them.
std::vector<std::string> SampleMeasurements() {
  SourceReading registry, mirror;
  registry.source = ModelSource::kOllamaRegistry;
  registry.bytes = 1 << 20;
  registry.first_byte = std::chrono::milliseconds(412);
  registry.bytes_per_second = 231.4 * 1024;
  mirror.source = ModelSource::kModelScope;
  mirror.bytes = 1 << 20;
  mirror.first_byte = std::chrono::milliseconds(38);
  mirror.bytes_per_second = 9.8 * (1 << 20);
  return {present::SourceReadingText(registry), present::SourceReadingText(mirror)};
}

class Tour : public QObject {
 public:
  Tour(MainWindow& window, QString folder) : QObject(&window), window_(window), folder_(std::move(folder)) {}

  // The deployment as a person runs it, photographed at each state it reaches; then
  // the message dialogs and busy notices.
  void Run() {
    QDir().mkpath(folder_);
    auto& c = window_.controls();
    auto* model_box = window_.findChild<QComboBox*>(QStringLiteral("cbx_select_model"));
    auto visible = [this](const char* name) {
      QWidget* widget = window_.findChild<QWidget*>(QString::fromUtf8(name));
      return widget && widget->isVisible();
    };
    auto* launch_label = window_.findChild<QLabel*>(QStringLiteral("text_exist_model_name"));
    MainPages* pages = window_.pages();
    steps_ = {
        {"01-deploy-ready", [=] { return model_box && model_box->count() > 0; },
         [pages] { pages->deployment().OnModelTipHover(true); }},
        {"02-deploy-model-tip", [] { return true; },
         [pages] {
           pages->deployment().OnModelTipHover(false);
           pages->deployment().OnStart();
         }},
        {"03-deploy-phase0-installers", [=] { return visible("wnd_tools_progress"); }, nullptr},
        {"04-deploy-phase1-installing", [=] { return visible("wnd_install_progress"); }, nullptr},
        {"05-deploy-phase2-model", [=] { return visible("wnd_model_progress"); }, nullptr},
        {"06-launch-model-selected",
         [=] { return visible("btn_launch") && launch_label && !launch_label->text().isEmpty(); }, nullptr},
    };
    (void)c;
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &Tour::Poll);
    poll_->start(50);
  }

  void Poll() {
    if (step_ >= steps_.size()) {
      poll_->stop();
      Dialogs();
      return;
    }
    Step& step = steps_[step_];
    if (!step.reached()) {
      if (++waited_ > kPollLimit) {
        std::fprintf(stderr, "screenshots: %s never reached\n", step.name.toUtf8().constData());
        QCoreApplication::exit(1);
      }
      return;
    }
    waited_ = 0;
    poll_->stop();  // the capture lets events run: no second poll inside it
    Capture(window_, folder_ + "/" + step.name + ".png");
    poll_->start();
    ++step_;
    if (step.then) step.then();
  }

  void Dialogs() {
    int index = 7;
    auto message = [&](const QString& name, CustomTextOptions options) {
      Modal(
          QStringLiteral("%1-%2").arg(index++, 2, 10, QChar('0')).arg(name),
          [this, options] { ShowMessage(&window_, options); }, 200, kResultOk);
    };
    message("message-clean-question", messages::CleanCacheQuestion());
    message("message-after-repair", messages::AfterRepair());
    message("message-after-cleaning", messages::AfterCleaning());
    message("message-source-switched", messages::AfterSourceSwitch("ollama", SampleMeasurements()));
    // "使用教程 >>" of the launch page while services.ini names no web site (the world names none).
    Modal(
        QStringLiteral("%1-message-not-configured").arg(index++, 2, 10, QChar('0')),
        [this] { OpenConfiguredPage(&window_, present::kUsageGuidePage); }, 200, kResultOk);
    message("message-32-bit", messages::Refuse32Bit());
    message("message-old-windows", messages::RefuseOldWindows());
    auto wait_body = [](task_scheduler::Context& context) {
      context.Sleep(std::chrono::seconds(30));
      return 0;
    };
    Modal(
        QStringLiteral("%1-busy-repair").arg(index++),
        [this, wait_body] { RepairTipDlg(wait_body).DoModal(&window_); }, 1150, kResultOk);
    Modal(
        QStringLiteral("%1-busy-clean-cache").arg(index++),
        [this, wait_body] { CleanCacheDlg(wait_body).DoModal(&window_); }, 1150, kResultOk);
    Modal(
        QStringLiteral("%1-busy-source-test").arg(index++),
        [this, wait_body] { SourceTestDlg(wait_body).DoModal(&window_); }, 1150, kResultOk);
    QCoreApplication::exit(0);
  }

 private:
  // Captures while the modal dialog runs, then ends it.
  void Modal(const QString& name, const std::function<void()>& open, int after_ms, int result) {
    QTimer::singleShot(after_ms, this, [this, name, result] {
      Capture(window_, folder_ + "/" + name + ".png");
      auto dialogs = DialogOwners::Instance().OpenDialogs();
      if (!dialogs.empty()) static_cast<QDialog*>(dialogs.back())->done(result);
    });
    open();
  }

  struct Step {
    QString name;
    std::function<bool()> reached;
    std::function<void()> then;  // after the picture
  };
  static constexpr int kPollLimit = 20 * 240;  // 50 ms polls: four minutes per state

  MainWindow& window_;
  QString folder_;
  std::vector<Step> steps_;
  size_t step_ = 0;
  int waited_ = 0;
  QTimer* poll_ = nullptr;
};

}  // namespace

void StartScreenshotTour(MainWindow& window, const QString& folder) {
  auto* tour = new Tour(window, folder);
  QObject::connect(
      &window, &MainWindow::startupCompleted, tour,
      [tour] { QTimer::singleShot(400, tour, [tour] { tour->Run(); }); }, Qt::SingleShotConnection);
}

}  // namespace vantrel::ui
