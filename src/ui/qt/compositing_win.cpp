// Windows 8 and later always compose windows (the desktop window manager cannot be
// switched off).
#include "ui/qt/compositing.h"

namespace vantrel::ui {

bool ScreenHasCompositor() { return true; }

}  // namespace vantrel::ui
