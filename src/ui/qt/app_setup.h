#pragma once
// Process-wide look of the window kit: the private CJK font from the program's
// resources, the default face (the layouts' "微软雅黑" at 14 px, falling back to
// it) and the style sheet keyed by skin names.
#include <QString>

class QApplication;

namespace vantrel::ui {

// Registers the bundled font; answers its id (-1 when the build carries none).
int AddPrivateFont();
void RemovePrivateFont(int font_id);
// Default font and style sheet for every window of the application.
void ApplyLook(QApplication& app);
QString StyleSheetText();
// The resource path of the image NAME (":/images/NAME.svg", or ".png" where the build
// renders the images at build time).
QString ImageResource(const char* name);

}  // namespace vantrel::ui
