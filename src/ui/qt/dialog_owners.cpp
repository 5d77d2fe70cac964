/*
 * Both lists hold guarded pointers, so a destroyed window reads as null. Prune drops those entries
 * before a window is registered, a dialog is pushed or the main windows are re-enabled, and the
 * list accessors skip nulls. ChooseOwner reads the lists as they stand, relying on the usability
 * check to pass over null entries.
 */
#include "ui/qt/dialog_owners.h"

#include <algorithm>

namespace vantrel::ui {

namespace {
// A null, hidden or minimised window is never chosen as an owner.
bool Usable(QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }
}  // namespace

DialogOwners& DialogOwners::Instance() {
  static DialogOwners owners;
  return owners;
}

void DialogOwners::Prune() {
  auto gone = [](const QPointer<QWidget>& window) { return window.isNull(); };
  dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(), gone), dialogs_.end());
  main_windows_.erase(std::remove_if(main_windows_.begin(), main_windows_.end(), gone), main_windows_.end());
}

void DialogOwners::RegisterMainWindow(QWidget* window) {
  Prune();
  // Registering the same window again keeps a single entry.
  if (std::find(main_windows_.begin(), main_windows_.end(), window) == main_windows_.end())
    main_windows_.emplace_back(window);
  if (!dialogs_.empty()) window->setEnabled(false);
}

void DialogOwners::UnregisterMainWindow(QWidget* window) {
  // Leaves the window's enabled state unchanged; a window unregistered while disabled stays
  // disabled.
  main_windows_.erase(std::remove(main_windows_.begin(), main_windows_.end(), window), main_windows_.end());
}

void DialogOwners::PushDialog(QWidget* dialog) {
  Prune();
  dialogs_.emplace_back(dialog);
  // Every entry is non-null here because Prune ran just above.
  for (auto& window : main_windows_) window->setEnabled(false);
}

void DialogOwners::PopDialog(QWidget* dialog) {
  // Removal by pointer drops every matching entry, so a dialog pushed twice is gone after a single
  // pop.
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  Prune();
  // A dialog that enabled its owner on the way out does not free the main windows
  // while others remain open.
  for (auto& window : main_windows_) window->setEnabled(dialogs_.empty());
}

QWidget* DialogOwners::ChooseOwner() const {
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    if (Usable(*it)) return *it;
  if (Usable(preferred_)) return preferred_;
  for (auto it = main_windows_.rbegin(); it != main_windows_.rend(); ++it)
    if (Usable(*it)) return *it;
  return nullptr;
}

std::vector<QWidget*> DialogOwners::OpenDialogs() const {
  std::vector<QWidget*> open;
  for (const auto& dialog : dialogs_)
    if (dialog) open.push_back(dialog);
  return open;
}

std::vector<QWidget*> DialogOwners::MainWindows() const {
  std::vector<QWidget*> windows;
  for (const auto& window : main_windows_)
    if (window) windows.push_back(window);
  return windows;
}

}  // namespace vantrel::ui
