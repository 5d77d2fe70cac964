/*
 * Builds and drives the frameless main window. The constructor lays out the window and its two
 * pages, then OnInitDialog fills in the controls and creates the CaptionPart, the tray icon and
 * the MainPages; finally the window is centred and kept on screen. Tray, caption menu and caption
 * button commands all arrive through OnCommand and OnControlCommand, and OnCommand always forwards
 * to the caption part afterwards. Closing never destroys the window: it queues the end of the
 * event loop and hides. Dragging by the caption prefers the window manager's own move and falls
 * back to the mouse handlers.
 */
#include "ui/frame/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <random>

#include "app/diagnostics.h"
#include "app/instance_guard.h"
#include "app/model_source.h"
#include "app/paths.h"
#include "app/progress_pipe.h"
#include "catalogue/model_catalogue.h"
#include "flows/session.h"
#include "platform/folders.h"
#include "platform/random.h"
#include "platform/system.h"
#include "present/flow_texts.h"
#include "ui/dialogs/busy_notice_dlg.h"
#include "ui/dialogs/messages.h"
#include "ui/frame/caption_part.h"
#include "ui/pages/main_pages.h"
#include "ui/qt/app_setup.h"
#include "ui/qt/compositing.h"
#include "ui/qt/layouts.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

MainWindow::MainWindow(Backend backend, ProgressChannel& progress)
    : backend_(std::move(backend)),
      progress_(progress),
      controls_(this),
      ui_thread_(this, HandOff::kMainWindow) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  SetTranslucentIfComposed(this);
  // The main layout must exist before the page layouts below, because they look up "page_download"
  // and "page_launch" inside it.
  BuildLayout(kLayoutMainWnd, this);
  setObjectName(QString::fromUtf8(kMainWindowClass));
  setMinimumSize(kMainWidth, kMainHeight);
  for (auto [page, layout] :
       {std::pair{"page_download", kLayoutPageDownload}, std::pair{"page_launch", kLayoutPageLaunch}})
    BuildLayout(layout, controls_.Find(page));
  // OnInitDialog runs inside the constructor, so the caption's Init and the pages' Initialise
  // finish before main can attach the raise bridge or start exec.
  OnInitDialog();
  QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
  // Centres on the available area before clamping; for example, a 1020 x 670 window on a 1920 x
  // 1040 area gets its top-left corner at (450, 185).
  move(area.center() - rect().center());
  setGeometry(KeepInside(geometry(), area));
}

QRect KeepInside(const QRect& frame, const QRect& area) {
  QRect inside = frame;
  // A screen smaller than the window: the window keeps its size, the caption stays on screen.
  inside.moveRight(std::min(inside.right(), area.right()));
  inside.moveBottom(std::min(inside.bottom(), area.bottom()));
  inside.moveLeft(std::max(inside.left(), area.left()));
  inside.moveTop(std::max(inside.top(), area.top()));
  return inside;
}

MainWindow::~MainWindow() = default;

void MainWindow::OnInitDialog() {
  SetSkin(controls_.Find("img_right_background"), QStringLiteral("skin_icon_right_background"));
  BuildLayout(kLayoutCaption, controls_.Find("part_caption"));
  BuildLayout(kLayoutBottom, controls_.Find("part_bottom"));
  controls_.SetText("text_version", std::string("版本 ") + VANTREL_VERSION_TEXT);
  controls_.SetText("text_product_badge", platform::kSupportedSystemsText);
  caption_ = new CaptionPart(this, controls_.Find("part_caption"), progress_);
  caption_->Init();
  // Both buttons start at zero size; changeEvent later shows one or the other as the window state
  // changes.
  controls_.SetSize("btn_max", 0, 0);
  controls_.SetSize("btn_restore", 0, 0);
  if (auto* pages = qobject_cast<QStackedWidget*>(controls_.Find("tabctrl_main")))
    pages->setCurrentWidget(controls_.Find("page_download"));
  CreateTray();
  // Set before the pages exist, so changeEvent starts toggling the maximise and restore buttons
  // from this point on.
  initialised_ = true;
  // A zero-delay single shot runs DeferredChecks only once the event loop is running, after the
  // constructor has returned.
  QTimer::singleShot(0, this, &MainWindow::DeferredChecks);
  BeginSession();
  pages_ = std::make_unique<MainPages>(this, *backend_.services);
  pages_->Initialise();
  // Without an internet connection the window is shown at once instead of waiting for the
  // caption's start-up-finished step.
  if (!backend_.internet_connected()) ShowAndRaise();
  ApplyEdgeJitter();
}

// The top edge moves up by 0-5 px and the bottom edge down by 1-5 px.
void MainWindow::ApplyEdgeJitter() {
  // The generator is seeded from SecureRandomUint32, so each launch gets a different jitter.
  std::mt19937 generator(platform::SecureRandomUint32());
  int up = std::uniform_int_distribution<int>(0, 5)(generator);
  int down = std::uniform_int_distribution<int>(1, 5)(generator);
  QRect frame = geometry();
  // For example, a frame at y 100 with height 670, up 3 and down 2 becomes y 97 with height 675;
  // KeepInside then only moves it.
  QRect jittered(frame.x(), frame.y() - up, frame.width(), frame.height() + up + down);
  QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
  setGeometry(KeepInside(jittered, area));
}

void MainWindow::DeferredChecks() {
  backend_.init_download_kit();
  // Windows builds before 10240 are refused there; POSIX has no such check.
  if (backend_.os_bitness() == 32) {
    ShowMessage(this, messages::Refuse32Bit());
    QCoreApplication::exit(0);
  }
}

void MainWindow::CreateTray() {
  tray_ = new QSystemTrayIcon(QIcon(ImageResource("logo")), this);
  tray_->setObjectName(QStringLiteral("tray_ui"));
  tray_->setToolTip(QString::fromUtf8(kMainWindowTitle));
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("menu_tray"));
  for (auto [id, text] : {std::pair{kCommandToggle, "显示/隐藏主界面"}, std::pair{kCommandHide, "隐藏到托盘"},
                          std::pair{kCommandExit, "退出"}})
    connect(menu->addAction(WindowText(text)), &QAction::triggered, this, [this, id] { OnCommand(id); });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only a plain activation (Trigger) toggles the window; other reasons are ignored here.
    if (reason == QSystemTrayIcon::Trigger) OnCommand(kCommandToggle);
  });
  // The icon object always exists, so tray() is never null after OnInitDialog; it is shown only
  // where a system tray is available.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void MainWindow::OnCommand(int id) {
  switch (id) {
    case kCommandHide:
      hide();
      break;
    case kCommandToggle:
      if (isVisible())
        hide();
      else
        ShowAndRaise();
      break;
    case kCommandExit:
      CloseTool();
      break;
    case kCommandRepair:
      Repair();
      break;
    case kCommandCleanCache:
      CleanCache();
      break;
    case kCommandSwitchSource:
      SwitchModelSource();
      break;
    case kCommandDoctor:
      ShowDoctorReport();
      break;
    default:
      break;
  }
  // The caption part sees every command.
  if (caption_) caption_->OnCommand(id);
}

void MainWindow::OnControlCommand(const std::string& name) {
  if (name == "btn_close")
    CloseTool();
  else if (name == "btn_min")
    showMinimized();
  else if (name == "btn_max")
    showMaximized();
  else if (name == "btn_restore")
    showNormal();
}

void MainWindow::CloseTool() {
  // Queued on qApp so the exit happens after the current handler returns; hide() makes the window
  // disappear at once.
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  hide();
}

void MainWindow::ShowAndRaise() {
  // A minimised window is restored first, otherwise show() would leave it minimised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::Repair() {
  RepairTipDlg notice(backend_.repair);
  notice.DoModal(this);
  ShowMessage(this, messages::AfterRepair());
}

void MainWindow::CleanCache() {
  // Any answer other than kResultOk leaves the cache untouched.
  if (ShowMessage(this, messages::CleanCacheQuestion()) != kResultOk) return;
  {
    // The braces destroy the dialog before the follow-up message appears.
    CleanCacheDlg notice(backend_.clean);
    notice.DoModal(this);
  }
  ShowMessage(this, messages::AfterCleaning());
  backend_.restart_and_exit();
}

void MainWindow::ShowDoctorReport() {
  // An empty doctor callback makes the command a no-op.
  if (!backend_.doctor) return;
  DoctorDlg report(backend_.doctor);
  report.DoModal(this);
}

void MainWindow::SwitchModelSource() {
  // Both sources are read first, so that the message shows how each one answers from here.
  std::vector<std::string> measurements;
  if (backend_.measure_sources) {
    std::vector<SourceReading> readings;
    // The dialog's task fills readings, and the dialog's cancel request is passed on to
    // measure_sources.
    SourceTestDlg notice([this, &readings](task_scheduler::Context& context) {
      readings = backend_.measure_sources([&context] { return context.cancel_requested(); });
      return 0;
    });
    notice.DoModal(this);
    for (const SourceReading& reading : readings) measurements.push_back(present::SourceReadingText(reading));
  }
  // The source is toggled even without measure_sources or after a cancel; the message then shows
  // whatever readings were gathered, possibly none.
  ToggleModelSourceV2();
  ShowMessage(this, messages::AfterSourceSwitch(CatalogueProviderName(), measurements));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event stops Qt from closing the window itself; CloseTool ends the loop instead.
  event->ignore();
  CloseTool();
}

void MainWindow::changeEvent(QEvent* event) {
  // State changes before OnInitDialog has finished pass through without touching the buttons.
  if (event->type() == QEvent::WindowStateChange && initialised_) {
    bool maximised = isMaximized();
    controls_.SetVisible("btn_restore", maximised);
    controls_.SetVisible("btn_max", !maximised);
  }
  QWidget::changeEvent(event);
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Only the first paint logs the time and emits firstPainted.
  if (painted_) return;
  painted_ = true;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  ChannelLogger("MAIN")->info("main window painted at {} ms",
                              std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  emit firstPainted();
}

// The card keeps the window's margins when the edge jitter or maximising resizes it.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The root fills the window and the body is inset by kMainMargin on each side; a 1020 x 670
  // window gives a 1000 x 650 body at (10, 10), with part_bottom pinned to the body's bottom edge.
  if (QWidget* root = controls_.Find("wnd_root")) root->setGeometry(rect());
  if (QWidget* body = controls_.Find("wnd_body")) {
    body->setGeometry(rect().adjusted(kMainMargin, kMainMargin, -kMainMargin, -kMainMargin));
    if (QWidget* bottom = controls_.Find("part_bottom")) bottom->move(0, body->height() - bottom->height());
  }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // The caption moves the window: the system move when the window manager offers it.
  QWidget* caption = controls_.Find("part_caption");
  if (event->button() == Qt::LeftButton && caption &&
      caption->rect().contains(caption->mapFrom(this, event->position().toPoint()))) {
    // startSystemMove returns false where the platform does not support it, and the manual drag
    // below takes over.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    // The offset from the frame's top-left corner keeps the same grab point under the cursor while
    // moving.
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    QRect moved(event->globalPosition().toPoint() - drag_offset_, size());
    QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // The caption stays reachable: the top edge never goes above the screen.
    if (moved.top() < area.top()) moved.moveTop(area.top());
    move(moved.topLeft());
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends a manual drag, whichever button it was.
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace vantrel::ui
