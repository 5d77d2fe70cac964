#pragma once
// A tour for reviewing the look: once the main window is shown it has the harness that
// runs the tool (scripts/screenshots) picture the screen at the window's pages' states and
// every dialog (over the dimmed window), as PNGs in a folder, then ends the tool.
#include <QString>

namespace vantrel::ui {

class MainWindow;
void StartScreenshotTour(MainWindow& window, const QString& folder);

}  // namespace vantrel::ui
