#pragma once
// The main window: a frameless, translucent 1020 x 670 window with a shadow, its
// caption and bottom parts, the page area "tabctrl_main" with "page_download" and
// "page_launch", the tray icon, the deferred start-up checks (timer 60) and the
// maintenance commands. Workers hand work to it through ui_thread() (32774).
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "present/caption_menu.h"
#include "ui/frame/backend.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_ui_thread.h"

class QSystemTrayIcon;

namespace vantrel {
class ProgressChannel;
}

namespace vantrel::ui {

class CaptionPart;
class MainPages;

inline constexpr int kCommandHide = 41;
inline constexpr int kCommandToggle = 42;
inline constexpr int kCommandExit = 43;
using present::kCommandCleanCache;
using present::kCommandDoctor;
using present::kCommandRepair;
using present::kCommandSwitchSource;
inline constexpr int kStartupTimerId = 60;
inline constexpr int kMainWidth = 1020;
inline constexpr int kMainHeight = 670;
inline constexpr int kMainMargin = 10;

// The frame moved (never resized) so that it lies inside the area; a frame larger than
// the area keeps its top-left corner inside it, so the caption stays reachable.
QRect KeepInside(const QRect& frame, const QRect& area);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(Backend backend, ProgressChannel& progress);
  ~MainWindow() override;

  // WM_COMMAND: menu and tray commands.
  void OnCommand(int id);
  // Command events of the caption buttons: "btn_close", "btn_min", "btn_max", "btn_restore".
  void OnControlCommand(const std::string& name);
  // Closing the tool: the event loop is told to end with 0 and the window hides.
  void CloseTool();
  // Shows the window and brings it to the front (also for a second instance).
  void ShowAndRaise();

  NamedControls& controls() { return controls_; }
  UiThread& ui_thread() { return ui_thread_; }
  bool initialised() const { return initialised_; }
  QSystemTrayIcon* tray() const { return tray_; }
  CaptionPart* caption() const { return caption_; }
  MainPages* pages() const { return pages_.get(); }

 signals:
  void startupCompleted();
  void firstPainted();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void OnInitDialog();
  void DeferredChecks();
  void CreateTray();
  void ApplyEdgeJitter();
  void Repair();
  void CleanCache();
  void SwitchModelSource();
  void ShowDoctorReport();

  Backend backend_;
  ProgressChannel& progress_;
  QtControls controls_;
  QtUiThread ui_thread_;
  CaptionPart* caption_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  bool initialised_ = false;
  bool painted_ = false;
  bool dragging_ = false;
  QPoint drag_offset_;
  std::unique_ptr<MainPages> pages_;  // last: goes first, before the widgets
};

}  // namespace vantrel::ui
