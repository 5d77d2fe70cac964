// Developer program: opens the real main window in a throw-away session and has the
// harness that runs it (scripts/screenshots) picture its states as PNGs in the folder given
// as the first argument.
#include <QApplication>

#include <cstdio>
#include <memory>

#include "app/progress_pipe.h"
#include "screenshot_tour.h"
#include "ui/frame/backend.h"
#include "ui/frame/main_window.h"
#include "ui/frame/tooltip.h"
#include "ui/qt/app_setup.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantrel-screenshots FOLDER\n");
    return 64;
  }
  AppServices services;
  QApplication app(argc, argv);
  int font_id = ui::AddPrivateFont();
  ui::ApplyLook(app);
  ui::ToolTipFactory tooltips;
  tooltips.Install();
  ui::Backend backend = ui::DefaultBackend(services);
  auto window = std::make_unique<ui::MainWindow>(backend, ProgressChannel::Instance());
  ui::StartScreenshotTour(*window, QString::fromLocal8Bit(argv[1]));
  int exit_code = app.exec();
  window.reset();
  ui::RemovePrivateFont(font_id);
  return exit_code;
}
