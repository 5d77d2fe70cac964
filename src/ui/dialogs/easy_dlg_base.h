#pragma once
// The base of every concrete dialog: owns one CommonDialog made from the concrete
// dialog's layout and routes its eight callbacks to virtual operations.
#include <memory>
#include <string_view>

#include "ui/dialogs/common_dialog.h"

namespace vantrel::ui {

class EasyDlgBase {
 public:
  explicit EasyDlgBase(std::string_view layout);
  virtual ~EasyDlgBase();
  EasyDlgBase(const EasyDlgBase&) = delete;
  EasyDlgBase& operator=(const EasyDlgBase&) = delete;

  virtual int OnInitDialog() = 0;
  virtual void OnClose() = 0;
  virtual void OnDestroy() {}
  virtual bool OnConfirm() = 0;
  virtual bool OnCancel() = 0;
  virtual void OnCommand(int code, int id) {}
  virtual int OnCreate() { return 0; }
  virtual void OnTimer(int id) {}
  // Runs the dialog modally over the owner (none: the owner rule picks one).
  virtual int DoModal(QWidget* owner);

  CommonDialog& dialog() { return *dialog_; }
  NamedControls& controls() { return dialog_->controls(); }
  QWidget* owner() const { return owner_; }

 private:
  std::unique_ptr<CommonDialog> dialog_;
  QPointer<QWidget> owner_;
};

}  // namespace vantrel::ui
