/*
 * Replaces the platform tooltips of the whole application with one shared popup, driven by an
 * application-wide event filter that Install sets up. Entering or moving over a widget that has a
 * tooltip records its text and the cursor position and restarts the show timer. ShowNow then fills
 * the popup's label, shows it and starts the hide timer. Leaving the widget cancels a pending
 * show, and any mouse button press or release hides the popup and clears the pending text.
 */
#include "ui/frame/tooltip.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "ui/qt/layouts.h"

namespace vantrel::ui {

namespace {
constexpr int kMaxTipWidth = 600;
}

ToolTipFactory::ToolTipFactory(TooltipTimings timings, QObject* parent) : QObject(parent), timings_(timings) {
  // The popup has no parent, which is why the destructor deletes it explicitly.
  popup_ = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  popup_->setAttribute(Qt::WA_ShowWithoutActivating);
  BuildLayout(kLayoutTooltip, popup_);
  popup_->setWindowTitle(QStringLiteral("template_stooltipcmn"));
  if (auto* label = popup_->findChild<QLabel*>(QStringLiteral("txt_tip")))
    label->setMaximumWidth(kMaxTipWidth);
  show_timer_.setSingleShot(true);
  hide_timer_.setSingleShot(true);
  connect(&show_timer_, &QTimer::timeout, this, &ToolTipFactory::ShowNow);
  connect(&hide_timer_, &QTimer::timeout, this, [this] { popup_->hide(); });
}

ToolTipFactory::~ToolTipFactory() { delete popup_; }

void ToolTipFactory::Install() { qApp->installEventFilter(this); }

bool ToolTipFactory::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      // Swallowing ToolTip events keeps Qt's own tooltip from appearing next to the popup.
      return true;  // the popup replaces the platform tooltip
    case QEvent::Enter:
    case QEvent::MouseMove: {
      auto* widget = qobject_cast<QWidget*>(watched);
      // Widgets inside the popup and widgets without a tip are skipped, so hovering the popup
      // itself does not restart it.
      if (!widget || widget->window() == popup_ || widget->toolTip().isEmpty()) break;
      // Moves over a control with a tip must arrive without a pressed button.
      widget->setMouseTracking(true);
      QPoint cursor = event->type() == QEvent::MouseMove
                          ? static_cast<QMouseEvent*>(event)->globalPosition().toPoint()
                          : QCursor::pos();
      // Every move hides the popup and restarts the delay, so it appears only after the cursor has
      // rested for show_delay_ms (300 ms by default).
      popup_->hide();
      hide_timer_.stop();
      text_ = widget->toolTip();
      position_ = cursor + QPoint(0, timings_.cursor_offset_y);
      popup_->move(position_);
      show_timer_.start(timings_.show_delay_ms);
      break;
    }
    case QEvent::Leave:
      // A pending show is cancelled only when the left widget's tip matches the pending text; a
      // popup already shown stays until the hide timer fires or a button is pressed.
      if (qobject_cast<QWidget*>(watched) && static_cast<QWidget*>(watched)->toolTip() == text_) {
        show_timer_.stop();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      Hide();
      break;
    default:
      break;
  }
  // Always false, so every event still reaches its widget.
  return false;
}

void ToolTipFactory::Hide() {
  popup_->hide();
  show_timer_.stop();
  hide_timer_.stop();
  text_.clear();
}

void ToolTipFactory::ShowNow() {
  // Hide clears text_, so a show timer firing after a press shows nothing.
  if (text_.isEmpty()) return;
  if (auto* label = popup_->findChild<QLabel*>(QStringLiteral("txt_tip"))) label->setText(text_);
  // The popup is resized to the new text before it is moved, with the label capped at
  // kMaxTipWidth.
  popup_->adjustSize();
  popup_->move(position_);
  popup_->show();
  popup_->raise();
  hide_timer_.start(timings_.hide_after_ms);
}

}  // namespace vantrel::ui
