#pragma once
// The model selection dialog: the selection presenter over the dialog's widgets, its
// catalogue task on the dialog's own scheduler, and the help link. Closing stops the
// catalogue task without waiting for the request.
#include <memory>
#include <optional>

#include "app/task_scheduler.h"
#include "present/select_model_presenter.h"
#include "ui/dialogs/dialog_hand_off.h"
#include "ui/dialogs/easy_dlg_base.h"
#include "ui/dialogs/model_card_list.h"

namespace vantrel::ui {

class SelectModelDlg : public EasyDlgBase {
 public:
  // Without an `open_page`, a page opens over the dialog (one without a configured
  // address says so there).
  explicit SelectModelDlg(present::SelectModelServices services);
  ~SelectModelDlg() override;

  void SetPreset(const ModelInfo& preset) { presenter_->SetPreset(preset); }
  const ModelInfo& chosen() const { return presenter_->chosen(); }

  int OnInitDialog() override;
  void OnClose() override {}
  void OnDestroy() override;
  bool OnConfirm() override { return true; }
  bool OnCancel() override { return true; }
  void OnTimer(int id) override;

  present::SelectModelPresenter& presenter() { return *presenter_; }
  ModelCardList& cards() { return *cards_; }

 private:
  class HowSelectLink;

  std::unique_ptr<ModelCardList> cards_;
  std::unique_ptr<present::SelectModelPresenter> presenter_;
  std::unique_ptr<HowSelectLink> link_;
  DialogHandOff hand_off_;
  std::unique_ptr<task_scheduler::Scheduler> scheduler_;  // goes first: its task uses the rest
};

}  // namespace vantrel::ui
