#pragma once
// Tooltips of every window: moving over a control with a tip (re)starts a 300 ms
// show delay and places the popup 24 px below the cursor; the popup
// ("LAYOUTGLOBAL:dlg_tooltip") then shows top-most without taking activation and
// hides after 5000 ms. Any mouse press or release hides it at once.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace vantrel::ui {

struct TooltipTimings {
  int show_delay_ms = 300;
  int hide_after_ms = 5000;
  int cursor_offset_y = 24;
};

class ToolTipFactory : public QObject {
  Q_OBJECT
 public:
  explicit ToolTipFactory(TooltipTimings timings = {}, QObject* parent = nullptr);
  ~ToolTipFactory() override;

  // Installs the factory on the application: every window's tips go through it.
  void Install();
  QWidget* popup() const { return popup_; }
  QString pending_text() const { return text_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Hide();
  void ShowNow();

  TooltipTimings timings_;
  QWidget* popup_ = nullptr;
  QTimer show_timer_;
  QTimer hide_timer_;
  QString text_;
  QPoint position_;
};

}  // namespace vantrel::ui
