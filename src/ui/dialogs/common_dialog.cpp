/*
 * Implements the frameless modal dialog. The constructor builds widgets from a named layout and
 * wires each button that exists at that moment to OnButton, which maps button names and "id"
 * properties to callbacks and result codes. RunModal registers the dialog with DialogOwners, runs
 * create and init, centres the dialog over the owner or the primary screen with an optional mask,
 * runs exec, then undoes that setup in reverse. Timers are made per id on first use and report to
 * the timer callback; `closable_` blocks both Escape and the window close.
 */
#include "ui/dialogs/common_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "ui/qt/compositing.h"
#include "ui/qt/dialog_owners.h"
#include "ui/qt/layouts.h"
#include "ui/qt/mask_overlay.h"

namespace vantrel::ui {

CommonDialog::CommonDialog(std::string_view layout) : controls_(this) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  SetTranslucentIfComposed(this);
  BuildLayout(layout, this);
  // Only buttons created by BuildLayout are bound; buttons added later get no handler.
  BindButtons();
}

CommonDialog::~CommonDialog() = default;

void CommonDialog::BindButtons() {
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    connect(button, &QAbstractButton::clicked, this, [this, button] { OnButton(button); });
  }
}

void CommonDialog::OnButton(QWidget* button) {
  const QString name = button->objectName();
  if (name == QLatin1String("btn_cancel")) {
    // Without a cancel or confirm callback those buttons do nothing.
    if (callbacks_.cancel && callbacks_.cancel()) done(kResultCancel);
  } else if (name == QLatin1String("btn_confirm")) {
    if (callbacks_.confirm && callbacks_.confirm()) done(kResultOk);
  } else if (name == QLatin1String("btn_close")) {
    if (callbacks_.close) callbacks_.close();
    done(kResultClose);
  } else {
    // A button with no "id" property yields 0, which still reaches the command callback but never
    // ends the dialog.
    int id = button->property("id").toInt();
    if (callbacks_.command) callbacks_.command(0, id);
    if (id == kResultOk || id == kResultCancel || id == kResultClose) done(id);
  }
}

void CommonDialog::reject() {
  // Escape goes through reject, so a dialog that cannot be closed also ignores Escape.
  if (!closable_) return;
  if (callbacks_.close) callbacks_.close();
  done(kResultClose);
}

void CommonDialog::closeEvent(QCloseEvent* event) {
  if (!closable_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

int CommonDialog::RunModal(QWidget* owner) {
  auto& owners = DialogOwners::Instance();
  owners.PushDialog(this);
  QPointer<QWidget> focus = QApplication::focusWidget();
  if (callbacks_.create) callbacks_.create();
  if (callbacks_.init) callbacks_.init();
  // Freezes the size reached after init, so later layout changes cannot resize the dialog.
  setFixedSize(size());

  std::unique_ptr<MaskOverlay> mask;
  // The mask is shown only over a visible owner; it is removed right after exec returns.
  if (WantsMask() && owner && owner->isVisible()) mask = std::make_unique<MaskOverlay>(owner);

  QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                                           : QGuiApplication::primaryScreen()->availableGeometry();
  move(area.center() - rect().center());
  // Creates the native window now, so windowHandle() is non-null for setTransientParent.
  winId();
  if (owner && owner->windowHandle()) windowHandle()->setTransientParent(owner->windowHandle());
  setWindowModality(Qt::ApplicationModal);
  int result = exec();

  mask.reset();
  if (callbacks_.destroy) callbacks_.destroy();
  // Timers are stopped, not deleted; they stay children of the dialog for a later run.
  for (auto& [id, timer] : timers_) timer->stop();
  if (owner) {
    owner->setEnabled(true);
    owner->activateWindow();
    if (focus) focus->setFocus();
  }
  owners.PopDialog(this);
  return result;
}

void CommonDialog::SetTimer(int id, int period_ms) {
  // operator[] inserts a null pointer for a new id, so the timer is made once and reused.
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (callbacks_.timer) callbacks_.timer(id);
    });
  }
  // Starting a running timer restarts it with the new period.
  timer->start(period_ms);
}

void CommonDialog::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool CommonDialog::HasTimer(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

int CommonDialog::TimerPeriod(int id) const {
  auto it = timers_.find(id);
  // Gives -1 for an id that was never set.
  return it == timers_.end() ? -1 : it->second->interval();
}

void CommonDialog::mousePressEvent(QMouseEvent* event) {
  // Only presses in the top 48 pixels start a drag.
  if (event->button() == Qt::LeftButton && event->position().y() < 48) {
    dragging_ = true;
    // The offset keeps the grabbed point under the cursor while moving.
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void CommonDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - drag_offset_);
  QDialog::mouseMoveEvent(event);
}

void CommonDialog::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

}  // namespace vantrel::ui
