#include "ui/qt/qt_ui_thread.h"

#include <QMetaObject>
#include <QThread>

namespace vantrel::ui {

void RunOnUiThread(QObject* target, const std::function<void()>& call) {
  if (!target) return;
  if (QThread::currentThread() == target->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(
      target, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

}  // namespace vantrel::ui
