/*
 * Builds the selection dialog from a card list, a presenter, the help link and a private
 * scheduler, with the presenter's timers routed to the dialog and a page opener over it when none
 * is given. OnInitDialog initialises the presenter, then submits the catalogue task; OnDestroy and
 * the destructor reset the scheduler so its worker stops before the objects its task uses are
 * destroyed. RunSelectModelDialog returns the presenter's choice only when the modal run ends with
 * kResultOk.
 */
#include "ui/dialogs/select_model_dlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

#include "ui/dialogs/model_dialogs_qt.h"
#include "ui/dialogs/open_address.h"
#include "ui/qt/layouts.h"

namespace vantrel::ui {

// "如何选择合适的模型？": underlined under the mouse, opens the help page on a click
// or, once reached with Tab, on Enter or Space.
class SelectModelDlg::HowSelectLink : public QObject {
 public:
  HowSelectLink(QWidget* link, present::SelectModelPresenter& presenter) : presenter_(presenter) {
    // A layout without "wnd_how_select" leaves the link inert: no cursor, focus or filter is set.
    if (!link) return;
    link->setCursor(Qt::PointingHandCursor);
    link->setFocusPolicy(Qt::TabFocus);
    // A label lends its text as the accessible name; any other widget gets an empty one.
    link->setAccessibleName(qobject_cast<QLabel*>(link) ? qobject_cast<QLabel*>(link)->text() : QString());
    link->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        presenter_.OnHowSelectHover(true);
        break;
      case QEvent::Leave:
        presenter_.OnHowSelectHover(false);
        break;
      case QEvent::MouseButtonRelease:
        presenter_.OnHowSelectClicked();
        // A release is consumed once it is reported, so the link handles no further click
        // processing.
        return true;
      case QEvent::KeyPress: {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
          presenter_.OnHowSelectClicked();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  present::SelectModelPresenter& presenter_;
};

SelectModelDlg::SelectModelDlg(present::SelectModelServices services)
    : EasyDlgBase(kLayoutSelectModel), hand_off_(&dialog()) {
  present::DialogTimers timers{[this](int id, int period) { dialog().SetTimer(id, period); },
                               [this](int id) { dialog().KillTimer(id); }};
  present::SelectModelServices given = std::move(services);
  given.timers = timers;
  if (!given.open_page)
    given.open_page = [this](const present::WebPage& page) { OpenConfiguredPage(&dialog(), page); };
  cards_ = std::make_unique<ModelCardList>(
      &dialog(), CardKind::kSelectModel,
      CardEvents{.card_clicked = [this](size_t card) { presenter_->list().OnCardClicked(card); },
                 .chip_clicked = [this](const std::string& tag) { presenter_->list().OnTagChip(tag); },
                 .all_clicked = [this] { presenter_->list().OnAllTags(); }});
  presenter_ = std::make_unique<present::SelectModelPresenter>(controls(), *cards_, std::move(given));
  // The link keeps a reference to the presenter, which is why it is built after presenter_.
  link_ = std::make_unique<HowSelectLink>(dialog().Find("wnd_how_select"), *presenter_);
  // The scheduler is created last; the presenter here does not take it, unlike in the download
  // dialog.
  scheduler_ = std::make_unique<task_scheduler::Scheduler>();
}

SelectModelDlg::~SelectModelDlg() { scheduler_.reset(); }

int SelectModelDlg::OnInitDialog() {
  presenter_->Init();
  scheduler_->Submit([this](std::shared_ptr<task_scheduler::Context> context) -> int32_t {
    presenter_->RunCatalogueTask(*context, hand_off_);
    return 0;
  });
  return 0;
}

void SelectModelDlg::OnDestroy() { scheduler_.reset(); }

void SelectModelDlg::OnTimer(int id) { presenter_->OnTimer(id); }

std::optional<ModelInfo> RunSelectModelDialog(QWidget* owner, const ModelInfo& preset,
                                              AppServices& services) {
  present::SelectModelServices given = present::DefaultSelectModelServices(services, {});
  // Clearing open_page makes the constructor open pages over this dialog.
  given.open_page = nullptr;
  SelectModelDlg dialog(std::move(given));
  dialog.SetPreset(preset);
  // Any other modal result, including cancel or close, yields no model.
  if (dialog.DoModal(owner) != kResultOk) return std::nullopt;
  return dialog.chosen();
}

}  // namespace vantrel::ui
