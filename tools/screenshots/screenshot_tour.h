#pragma once
// A tour for reviewing the look: once the main window is shown it writes PNGs of the
// window, its pages' states and every dialog (each drawn over the dimmed window) into
// a folder, then ends the tool. Started when VANTREL_SCREENSHOTS names the folder.
#include <QString>

namespace vantrel::ui {

class CMainDlg;
void StartScreenshotTour(CMainDlg& window, const QString& folder);

}  // namespace vantrel::ui
