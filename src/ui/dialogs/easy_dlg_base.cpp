/*
 * Wires a CommonDialog built from a layout name to the virtual On* operations and runs it modally.
 * Every callback captures this; the CommonDialog is owned here and destroyed with this object.
 */
#include "ui/dialogs/easy_dlg_base.h"

#include "ui/qt/dialog_owners.h"

namespace vantrel::ui {

EasyDlgBase::EasyDlgBase(std::string_view layout) : dialog_(std::make_unique<CommonDialog>(layout)) {
  DialogCallbacks& callbacks = dialog_->callbacks();
  callbacks.cancel = [this] { return OnCancel(); };
  callbacks.confirm = [this] { return OnConfirm(); };
  callbacks.close = [this] { OnClose(); };
  callbacks.init = [this] { return OnInitDialog(); };
  callbacks.timer = [this](int id) { OnTimer(id); };
  callbacks.destroy = [this] { OnDestroy(); };
  callbacks.create = [this] { return OnCreate(); };
  callbacks.command = [this](int code, int id) { OnCommand(code, id); };
}

EasyDlgBase::~EasyDlgBase() = default;

int EasyDlgBase::DoModal(QWidget* owner) {
  // A null owner falls back to DialogOwners' choice; owner_ is a QPointer, so owner() turns null
  // once that widget is deleted.
  owner_ = owner ? owner : DialogOwners::Instance().ChooseOwner();
  return dialog_->RunModal(owner_);
}

}  // namespace vantrel::ui
