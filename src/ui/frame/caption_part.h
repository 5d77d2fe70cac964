#pragma once
// The title-bar part "part_caption": caption buttons, the caption menu and the
// start-up completion. Initialising it registers the main window as a dialog owner,
// sets the caption "Vantrel", reports "加载中...", 30 and 60 on the progress pipe and
// posts the start-up-finished step, which reports 80, 100 and the exit line and then
// shows the window.
#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;

namespace vantrel {
class ProgressChannel;
}

namespace vantrel::ui {

class MainWindow;

class CaptionPart : public QObject {
  Q_OBJECT
 public:
  CaptionPart(MainWindow* main, QWidget* part, ProgressChannel& progress);

  void Init();
  // The start-up-finished step (the window message 1154).
  void OnStartupFinished();
  // Menu commands 1, 3, 4 and 6: the pages named in services.ini; nothing when unset.
  static bool HandlesCommand(int id);
  void OnCommand(int id);
  QMenu* menu() const { return menu_; }

 private:
  void ShowMenu();

  MainWindow* main_;
  QPointer<QWidget> part_;
  ProgressChannel& progress_;
  QMenu* menu_ = nullptr;
};

}  // namespace vantrel::ui
