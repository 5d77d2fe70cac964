/*
 * Helpers shared by the UI tests: EnsureApplication creates one offscreen QApplication per process
 * with the app's private font and look, ClearPendingQuit runs the queued events in a loop that
 * ends itself, and AnswerNextDialog polls every 10 ms for the topmost visible open dialog and
 * clicks the named button once it exists.
 */
#include "ui_test_support.h"

#include <stdlib.h>
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "ui/qt/app_setup.h"
#include "ui/qt/dialog_owners.h"

namespace vantrel::testing {

void EnsureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv for its whole lifetime, so they are static.
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  ui::AddPrivateFont();
  ui::ApplyLook(*app);
}

void ClearPendingQuit() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

void AnswerNextDialog(const QString& button, std::function<void()> inspect, QWidget* skip_widget) {
  // Tracked, so that a later dialog at the same address is not mistaken for it.
  QPointer<QWidget> skip(skip_widget);
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, button, inspect, skip] {
    auto dialogs = ui::DialogOwners::Instance().OpenDialogs();
    // Waits while no dialog is open, the top one is hidden, or it is the dialog to skip.
    if (dialogs.empty() || !dialogs.back()->isVisible() || (skip && dialogs.back() == skip)) return;
    auto* target = dialogs.back()->findChild<QAbstractButton*>(button);
    if (!target) return;
    timer->stop();
    timer->deleteLater();
    if (inspect) inspect();
    target->click();
  });
  timer->start();
}

}  // namespace vantrel::testing
