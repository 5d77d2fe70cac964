#pragma once
// The "gs_bg_border_shadow" skin: a soft drop shadow painted in the margin around
// the frame's first child (the rounded card). Installed on every widget carrying
// that skin when its layout is built. Without a compositing manager there is no
// shadow: the window is cut to the card.
class QWidget;

namespace vantrel::ui {

void InstallShadowFrame(QWidget* frame);

}  // namespace vantrel::ui
