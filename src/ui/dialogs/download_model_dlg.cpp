/*
 * Builds the download dialog from a card list, a presenter and a private scheduler, then forwards
 * dialog callbacks and card button presses to the presenter. The constructor routes the
 * presenter's timers to the dialog's SetTimer and KillTimer, and installs a page opener over this
 * dialog when none was given. OnInitDialog runs the presenter's Init on the UI thread and then
 * submits the catalogue task to the scheduler. OnDestroy and the destructor reset the scheduler so
 * its worker stops while the objects its task touches still exist.
 */
#include "ui/dialogs/download_model_dlg.h"

#include <QCursor>
#include <QMenu>

#include "ui/dialogs/model_dialogs_qt.h"
#include "ui/dialogs/open_address.h"
#include "ui/qt/layouts.h"
#include "ui/qt/window_text.h"

namespace vantrel::ui {

DownloadModelDlg::DownloadModelDlg(present::DownloadModelServices services)
    : EasyDlgBase(kLayoutDownloadModel),
      hand_off_(&dialog()),
      scheduler_(std::make_unique<task_scheduler::Scheduler>()) {
  // Both timer callbacks capture this and call dialog(), so they are valid only while this dialog
  // lives; the presenter receives them through `given`.
  present::DialogTimers timers{[this](int id, int period) { dialog().SetTimer(id, period); },
                               [this](int id) { dialog().KillTimer(id); }};
  present::DownloadModelServices given = std::move(services);
  given.timers = timers;
  // RunDownloadModelDialog clears open_page before constructing, so this default is the one used
  // there.
  if (!given.open_page)
    given.open_page = [this](const present::WebPage& page) { OpenConfiguredPage(&dialog(), page); };
  // The card events reach presenter_, which is created just below; the lambdas only dereference it
  // when a card fires, after construction has finished.
  cards_ = std::make_unique<ModelCardList>(
      &dialog(), CardKind::kDownloadModel,
      CardEvents{.card_clicked = [this](size_t card) { presenter_->list().OnCardClicked(card); },
                 .chip_clicked = [this](const std::string& tag) { presenter_->list().OnTagChip(tag); },
                 .all_clicked = [this] { presenter_->list().OnAllTags(); },
                 .card_button = [this](size_t card, const QString& button,
                                       QWidget* widget) { OnCardButton(card, button, widget); }});
  // The presenter takes the named controls, the card list and the scheduler by reference.
  presenter_ =
      std::make_unique<present::DownloadModelPresenter>(controls(), *cards_, *scheduler_, std::move(given));
}

// Resetting here stops the scheduler's worker before the members its task uses are destroyed;
// after OnDestroy it is already null and the reset does nothing.
DownloadModelDlg::~DownloadModelDlg() { scheduler_.reset(); }

int DownloadModelDlg::OnInitDialog() {
  presenter_->Init();
  // The task runs on the scheduler's worker, not the UI thread, and receives hand_off_, which the
  // constructor built over this dialog.
  scheduler_->Submit([this](std::shared_ptr<task_scheduler::Context> context) -> int32_t {
    presenter_->RunCatalogueTask(*context, hand_off_);
    return 0;
  });
  return 0;
}

void DownloadModelDlg::OnDestroy() { scheduler_.reset(); }

void DownloadModelDlg::OnTimer(int id) { presenter_->OnTimer(id); }

void DownloadModelDlg::OnCardButton(size_t card, const QString& button, QWidget* widget) {
  // A card index the list cannot map to a model id drops the press.
  std::optional<int> id = presenter_->list().CardId(card);
  if (!id) return;
  // The names match the buttons AddCard connects plus the error tip label; any other name does
  // nothing.
  if (button == QLatin1String("btn_download"))
    presenter_->OnDownload(*id);
  else if (button == QLatin1String("btn_download_cancel"))
    presenter_->OnCancel(*id);
  else if (button == QLatin1String("btn_select"))
    presenter_->OnSelect(*id);
  else if (button == QLatin1String("btn_item_menu"))
    ShowCardMenu(*id, widget);
  else if (button == QLatin1String("text_error_tip"))
    presenter_->OnErrorTipClicked();
}

// The menu pops up and the dialog goes on: a press that reached the button through the
// accessibility bus returns at once, and the menu item can be pressed there next.
void DownloadModelDlg::ShowCardMenu(int id, QWidget* button) {
  // Parented to the dialog and deleted on close, so each call builds a fresh menu.
  auto* menu = new QMenu(&dialog());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName("menu_model_op");
  menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  QAction* remove = menu->addAction(WindowText(present::kDeleteModelText));
  // The data value is the command code that OnMenuCommand receives.
  remove->setData(present::kMenuDeleteModel);
  QObject::connect(menu, &QMenu::triggered, &dialog(), [this, id, menu](QAction* picked) {
    menu->close();  // an item triggered through the bus leaves the menu open otherwise
    presenter_->OnMenuCommand(id, picked->data().toInt());
  });
  // Under the mouse the menu opens left of the pointer; from the keyboard under the button.
  const bool mouse = button->underMouse();
  // With the pointer at x the menu opens at x minus kMenuOffsetLeft; from the keyboard it opens at
  // the button's bottom edge, kMenuOffsetLeft in from its right edge.
  QPoint at = mouse
                  ? QCursor::pos() - QPoint(present::kMenuOffsetLeft, 0)
                  : button->mapToGlobal(QPoint(button->width() - present::kMenuOffsetLeft, button->height()));
  // Preselecting the only item lets Enter pick "删除模型" at once.
  if (!mouse) menu->setActiveAction(remove);
  menu->popup(at);
}

ModelInfo RunDownloadModelDialog(QWidget* owner, const ModelInfo& chosen, AppServices& services) {
  present::DownloadModelServices given = present::DefaultDownloadModelServices(services, {});
  // Clearing open_page makes the constructor open pages over this dialog instead of using the
  // default services' opener.
  given.open_page = nullptr;
  DownloadModelDlg dialog(std::move(given));
  dialog.SetChosen(chosen);
  // The modal result is ignored: the marked model is returned however the dialog closed.
  dialog.DoModal(owner);
  return dialog.chosen();
}

}  // namespace vantrel::ui
