#pragma once
// The model download dialog: the download presenter over the dialog's widgets, its
// catalogue, download and cancel tasks on the dialog's own scheduler, timer 64, and
// the card menu "删除模型" (from the mouse or the keyboard). Closing stops every
// download.
#include <memory>
#include <optional>

#include "app/task_scheduler.h"
#include "present/download_model_presenter.h"
#include "ui/dialogs/dialog_hand_off.h"
#include "ui/dialogs/easy_dlg_base.h"
#include "ui/dialogs/model_card_list.h"

namespace vantrel::ui {

class DownloadModelDlg : public EasyDlgBase {
 public:
  // Without an `open_page`, a page opens over the dialog (one without a configured
  // address says so there).
  explicit DownloadModelDlg(present::DownloadModelServices services);
  ~DownloadModelDlg() override;

  void SetChosen(const ModelInfo& chosen) { presenter_->SetChosen(chosen); }
  ModelInfo chosen() const { return presenter_->chosen(); }

  int OnInitDialog() override;
  void OnClose() override {}
  void OnDestroy() override;
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }
  void OnTimer(int id) override;

  present::DownloadModelPresenter& presenter() { return *presenter_; }
  ModelCardList& cards() { return *cards_; }

 private:
  void OnCardButton(size_t card, const QString& button, QWidget* widget);
  void ShowCardMenu(int id, QWidget* button);

  std::unique_ptr<ModelCardList> cards_;
  std::unique_ptr<present::DownloadModelPresenter> presenter_;
  DialogHandOff hand_off_;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;  // goes first: its tasks use the rest
};

}  // namespace vantrel::ui
