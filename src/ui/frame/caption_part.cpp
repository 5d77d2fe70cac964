/*
 * Wires the title-bar part of the main window. Init styles a frameless caption menu built from
 * present::CaptionMenu and sends each menu action to MainWindow::OnCommand. It routes each caption
 * button click either to ShowMenu, for "btn_menu", or to MainWindow::OnControlCommand by the
 * button's object name. It then reports early progress and queues OnStartupFinished, which runs
 * only once the event loop is running. MainWindow::OnCommand hands every id back to OnCommand
 * here, which opens the configured page for menu entries that carry a url key.
 */
#include "ui/frame/caption_part.h"

#include <QAbstractButton>
#include <QMenu>
#include <QWidget>

#include "app/instance_guard.h"
#include "app/progress_pipe.h"
#include "platform/shell.h"
#include "ui/dialogs/open_address.h"
#include "ui/frame/main_window.h"
#include "ui/qt/compositing.h"
#include "ui/qt/dialog_owners.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

namespace {
constexpr int kMenuRadius = 8;  // the caption menu's style
}  // namespace

CaptionPart::CaptionPart(MainWindow* main, QWidget* part, ProgressChannel& progress)
    : QObject(main), main_(main), part_(part), progress_(progress) {}

void CaptionPart::Init() {
  DialogOwners::Instance().RegisterMainWindow(main_);
  menu_ = new QMenu(main_);
  menu_->setObjectName(QStringLiteral("menu"));
  menu_->setWindowFlags(menu_->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  SetTranslucentIfComposed(menu_);
  ShapeToCardWithoutCompositor(menu_, menu_, kMenuRadius);
  for (const auto& entry : present::CaptionMenu()) {
    QAction* action = menu_->addAction(WindowText(entry.text));
    action->setData(entry.id);
    // The id is captured by value so each action keeps its own command; using main_ as the
    // connection context drops the lambda together with the window.
    connect(action, &QAction::triggered, main_, [this, id = entry.id] { main_->OnCommand(id); });
  }
  // Only buttons that already exist under the part when Init runs are connected; buttons added
  // later get no handler.
  for (auto* button : part_->findChildren<QAbstractButton*>()) {
    connect(button, &QAbstractButton::clicked, main_, [this, button] {
      if (button->objectName() == QLatin1String("btn_menu"))
        ShowMenu();
      else
        main_->OnControlCommand(button->objectName().toStdString());
    });
  }
  main_->setWindowTitle(QString::fromUtf8(kMainWindowTitle));
  progress_.ReportState(kLoadingState);
  progress_.ReportProgress(30);
  progress_.ReportProgress(60);
  QMetaObject::invokeMethod(this, &CaptionPart::OnStartupFinished, Qt::QueuedConnection);
}

void CaptionPart::OnStartupFinished() {
  progress_.ReportProgress(80);
  progress_.ReportProgress(100);
  progress_.Finish();
  main_->showNormal();
  // Dialogs registered with DialogOwners are raised after the window is shown, so they stay in
  // front of it.
  for (QWidget* dialog : DialogOwners::Instance().OpenDialogs()) dialog->raise();
  emit main_->startupCompleted();
}

bool CaptionPart::HandlesCommand(int id) { return present::OpensPage(id); }

void CaptionPart::OnCommand(int id) {
  const present::CaptionMenuEntry* entry = nullptr;
  for (const present::CaptionMenuEntry& e : present::CaptionMenu())
    if (e.id == id) entry = &e;
  if (entry && entry->url_key) OpenConfiguredAddress(main_, entry->url_key);
}

void CaptionPart::ShowMenu() {
  QWidget* button = part_->findChild<QWidget*>(QStringLiteral("btn_menu"));
  // Centres the menu under the button, 4 px below its bottom edge; for example, a 40 px wide
  // button and a 200 px wide menu give x = 20 - 100 = -80 relative to the button.
  menu_->popup(
      button->mapToGlobal(QPoint(button->width() / 2 - menu_->sizeHint().width() / 2, button->height() + 4)));
}

}  // namespace vantrel::ui
