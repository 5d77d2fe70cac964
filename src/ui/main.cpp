// The entry point of the desktop tool: command line, single instance, working
// folder, the window kit, the main window and its event loop, and the shut-down.
#include <QApplication>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "app/command_line.h"
#include "app/diagnostics.h"
#include "app/instance_guard.h"
#include "app/progress_pipe.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "ui/frame/backend.h"
#include "ui/frame/main_window.h"
#include "ui/frame/tooltip.h"
#include "ui/qt/app_setup.h"
#include "ui/qt/qt_ui_thread.h"
#include "ui/qt/window_text.h"

namespace {

// Lets a later instance raise the window; never waits for the UI thread, so the
// listener can be cleared while a request is in flight.
class RaiseBridge {
 public:
  void Attach(vantrel::ui::MainWindow* window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  bool Raise() {
    std::lock_guard lock(mutex_);
    if (!window_) return false;
    vantrel::ui::PostToUiThread(window_, [window = window_] {
      if (window) window->ShowAndRaise();
    });
    return true;
  }

 private:
  std::mutex mutex_;
  QPointer<vantrel::ui::MainWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel;

  std::vector<std::string> arguments(argv + 1, argv + argc);
  ProcessCommandLine::Instance().SetCommandLine(JoinArguments(arguments));
  if (IsDelayLaunch(ProcessCommandLine::Instance().CommandLine()))
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelayLaunchMs));

  InstanceGuard& single = InstanceGuard::Instance();
  single.Configure(kMutexName, kMainWindowClass, kMainWindowTitle, kRaiseWaitBudgetMs);
  single.Release();
  if (!single.Acquire()) return 0;

  // Shared libraries are found beside the executable through its run path.
  platform::ChangeCurrentDirectory(platform::ExecutableFolder());

  // The program's services outlive the window and are ended after it, in reverse order.
  AppServices services;
  auto app = std::make_unique<QApplication>(argc, argv);
  int font_id = ui::AddPrivateFont();
  ui::ApplyLook(*app);
  ui::InstallWindowTranslation(*app);
  auto tooltips = std::make_unique<ui::ToolTipFactory>();
  tooltips->Install();

  ui::Backend backend = ui::DefaultBackend(services);
  auto window = std::make_unique<ui::MainWindow>(backend, ProgressChannel::Instance());
  RaiseBridge bridge;
  bridge.Attach(window.get());
  single.SetRaiseHandler([&bridge] { return bridge.Raise(); });

  int exit_code = app->exec();

  single.SetRaiseHandler(nullptr);
  bridge.Attach(nullptr);
  window.reset();
  tooltips.reset();
  ui::RemovePrivateFont(font_id);
  app.reset();
  return exit_code;  // `services` ends here: the download kit is released, then the rest
}
