#include "ui/backend.h"

#include <cstdlib>

#include "net/connectivity.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "probe/hardware.h"

namespace vantrel::ui {

Backend DefaultBackend() {
  Backend backend;
  // The repair and cleaning bodies of the deployment engine plug in here; until then
  // the notices run an empty body and close after their own pause.
  backend.repair = [](task_scheduler::Context&) { return 0; };
  backend.clean = [](task_scheduler::Context&) { return 0; };
  // The download kit adapter plugs in here.
  backend.init_download_kit = [] {};
  backend.uninit_download_kit = [] { return 0; };
  backend.os_bitness = [] { return static_cast<int>(OsBitness()); };
  backend.internet_connected = [] { return IsInternetConnected(); };
  backend.restart_and_exit = [] {
    platform::SpawnDetached({platform::ExecutablePath(), "/delay_launch"});
    std::_Exit(0);
  };
  return backend;
}

}  // namespace vantrel::ui
