#pragma once
// The modal dialog window: a frameless, translucent dialog built from a layout, with
// eight optional callbacks. "btn_confirm" ends it with 1 and "btn_cancel" with 2 when
// their callback answers true, "btn_close" always ends it with 8 after its callback;
// another button whose "id" property is 1, 2 or 8 ends it with that id. Timers are
// addressed by the dialog's own ids.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <string_view>

#include "ui/qt/qt_controls.h"

class QTimer;

namespace vantrel::ui {

enum DialogResult { kResultOk = 1, kResultCancel = 2, kResultClose = 8 };

struct DialogCallbacks {
  std::function<bool()> cancel;
  std::function<bool()> confirm;
  std::function<void()> close;
  std::function<int()> init;
  std::function<void(int)> timer;
  std::function<void()> destroy;
  std::function<int()> create;
  std::function<void(int code, int id)> command;
};

class CommonDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CommonDialog(std::string_view layout);
  ~CommonDialog() override;

  DialogCallbacks& callbacks() { return callbacks_; }
  NamedControls& controls() { return controls_; }
  QWidget* Find(std::string_view name) const { return controls_.Find(name); }

  // Runs init, then the modal loop over the owner (see DoModal), then destroy.
  int RunModal(QWidget* owner);
  void SetTimer(int id, int period_ms);
  void KillTimer(int id);
  bool HasTimer(int id) const;
  int TimerPeriod(int id) const;
  bool WantsMask() const { return property("mask").toBool(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BindButtons();
  void OnButton(QWidget* button);

  DialogCallbacks callbacks_;
  QtControls controls_;
  std::map<int, QTimer*> timers_;
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace vantrel::ui
