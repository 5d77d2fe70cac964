#pragma once
// The process-wide record of who owns dialogs: the modal dialogs now open (newest
// last), the registered main windows, and a preferred owner. While any dialog is
// open every registered main window is disabled. UI thread only.
#include <QPointer>
#include <QWidget>
#include <vector>

namespace vantrel::ui {

class DialogOwners {
 public:
  static DialogOwners& Instance();

  // A main window registered while a dialog is open is disabled at once.
  void RegisterMainWindow(QWidget* window);
  void UnregisterMainWindow(QWidget* window);
  void SetPreferredOwner(QWidget* window) { preferred_ = window; }

  void PushDialog(QWidget* dialog);
  // Enables the main windows again when the last dialog has gone (keeps them
  // disabled otherwise).
  void PopDialog(QWidget* dialog);

  // The newest open dialog that is visible and not minimised; otherwise the preferred
  // owner; otherwise the newest such main window; otherwise none (the desktop).
  QWidget* ChooseOwner() const;
  bool AnyDialogOpen() const { return !dialogs_.empty(); }
  std::vector<QWidget*> OpenDialogs() const;
  std::vector<QWidget*> MainWindows() const;

 private:
  void Prune();
  std::vector<QPointer<QWidget>> dialogs_;
  std::vector<QPointer<QWidget>> main_windows_;
  QPointer<QWidget> preferred_;
};

}  // namespace vantrel::ui
