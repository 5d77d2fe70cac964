#pragma once
// Frameless windows that look right with and without a compositing manager: where the
// screen composes windows they are translucent (soft shadow margins, rounded corners);
// where it does not, translucent pixels would show as black boxes, so the window stays
// opaque and is cut to the rounded shape of its card instead.
#include <string>
#include <string_view>

class QWidget;

namespace vantrel::ui {

// Whether the screen composes translucent windows. X11: only while a compositing
// manager owns the selection _NET_WM_CM_S<screen>; other window systems always do.
// Asked once per process.
bool ScreenHasCompositor();

// The X11 selection a compositing manager owns for the screen that DISPLAY names:
// "_NET_WM_CM_S1" for ":0.1", screen 0 when it names none.
std::string CompositorSelection(std::string_view display);

// Sets the window translucent where the screen composes windows.
void SetTranslucentIfComposed(QWidget* window);

// Cuts `window` to the rounded rectangle (`radius` px) of `card` (the window itself or
// a widget inside it), following the card as it moves and resizes.
void ShapeToCard(QWidget* window, QWidget* card, int radius);

// Without a compositor: cuts `window` to the rounded rectangle (`radius` px) of `card`
// (the window itself or a widget inside it), following the card as it moves and
// resizes. With one: nothing.
void ShapeToCardWithoutCompositor(QWidget* window, QWidget* card, int radius);

}  // namespace vantrel::ui
