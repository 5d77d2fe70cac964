#include "ui/qt/mask_overlay.h"

#include "ui/qt/layouts.h"

namespace vantrel::ui {

MaskOverlay::MaskOverlay(QWidget* owner) : owner_(owner) {
  // The mask covers the owner's card ("wnd_body" or "dlg_main"), not its shadow margin.
  QWidget* card = owner->findChild<QWidget*>(QStringLiteral("wnd_body"));
  if (!card) card = owner->findChild<QWidget*>(QStringLiteral("dlg_main"));
  QWidget* host = card ? card : owner;
  auto* mask = new QWidget(host);
  BuildLayout(kLayoutMask, mask);
  QWidget* background = mask->findChild<QWidget*>(QStringLiteral("bg_mask"));
  mask->setGeometry(host->rect());
  if (background) background->setGeometry(mask->rect());
  mask->raise();
  mask->show();
  mask_ = mask;
  owner->setEnabled(false);
}

MaskOverlay::~MaskOverlay() { delete mask_.data(); }

}  // namespace vantrel::ui
