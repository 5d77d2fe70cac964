#include "ui/frame/backend.h"

#include <cstdlib>

#include "download/kit_downloader.h"
#include "flows/maintenance.h"
#include "flows/system_operations.h"
#include "net/connectivity.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "probe/hardware.h"

namespace vantrel::ui {

namespace {

// The system's operations for a busy notice's body: cancelled with the dialog's task,
// and without the closing pause, which the notice itself waits out.
DeployOperations DialogOperations(task_scheduler::Context& context) {
  DeployOperations operations = MakeSystemOperations([&context] { return context.cancel_requested(); });
  operations.sleep = [](std::chrono::milliseconds) { return true; };
  return operations;
}

}  // namespace

Backend DefaultBackend() {
  Backend backend;
  backend.repair = [](task_scheduler::Context& context) {
    RepairOllama(DialogOperations(context));
    return 0;
  };
  backend.clean = [](task_scheduler::Context& context) {
    CleanAllWorkspaces(DialogOperations(context));
    return 0;
  };
  backend.init_download_kit = [] { KitDownloaderHelper::Instance().Init(); };
  // The adapter writes its own log line when the kit's uninit fails.
  backend.uninit_download_kit = [] {
    KitDownloaderHelper::Instance().Uninit();
    return 0;
  };
  backend.os_bitness = [] { return static_cast<int>(OsBitness()); };
  backend.internet_connected = [] { return IsInternetConnected(); };
  backend.restart_and_exit = [] {
    platform::SpawnDetached({platform::ExecutablePath(), "/delay_launch"});
    std::_Exit(0);
  };
  return backend;
}

}  // namespace vantrel::ui
