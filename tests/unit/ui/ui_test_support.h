#pragma once
// Qt test helpers: one QApplication on the offscreen platform for the binary, and
// answering the next modal dialog by pressing one of its buttons.
#include <QString>

class QWidget;

#include <functional>

namespace vantrel::testing {

void EnsureApplication();
// An earlier test may have asked the application to quit, which ends every new modal
// loop at once: one application loop of its own clears that.
void ClearPendingQuit();
// Polls until the newest open dialog holds `button` (and is not `skip`), runs
// `inspect`, then clicks the button.
void AnswerNextDialog(const QString& button, std::function<void()> inspect = {}, QWidget* skip = nullptr);

}  // namespace vantrel::testing
