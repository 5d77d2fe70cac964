#pragma once
// The translucent mask ("LAYOUT:XML_DLG_MASK") laid over an owner window's card
// while a dialog is shown; the owner is disabled for the mask's lifetime.
#include <QPointer>
#include <QWidget>

namespace vantrel::ui {

class MaskOverlay {
 public:
  explicit MaskOverlay(QWidget* owner);
  ~MaskOverlay();
  MaskOverlay(const MaskOverlay&) = delete;
  MaskOverlay& operator=(const MaskOverlay&) = delete;

 private:
  QPointer<QWidget> owner_;
  QPointer<QWidget> mask_;
};

}  // namespace vantrel::ui
