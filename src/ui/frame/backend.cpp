/*
 * Fills a Backend with lambdas that capture the AppServices reference, so each stays valid only
 * while those services live. Repair and clean run with services whose clock skips every sleep and
 * poll the scheduler context for cancellation; the remaining entries forward to the source
 * measurement, the doctor, the download kit, machine probes and the process launcher.
 */
#include "ui/frame/backend.h"

#include <cstdlib>

#include "flows/maintenance.h"
#include "net/connectivity.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "probe/hardware.h"

namespace vantrel::ui {

namespace {

// A busy notice's body runs without the closing pause, which the notice itself waits out.
class NoPause final : public Clock {
 public:
  // Returns true at once without waiting, whatever the cancel function reports.
  bool Sleep(std::chrono::milliseconds, const CancelFn&) override { return true; }
};

FlowServices DialogServices(AppServices& services) {
  // A function-local static, so the clock handed out lives past each call and is shared by all of
  // them.
  static NoPause no_pause;
  FlowServices flows = services.flows();
  return {flows.workspace, flows.ollama, flows.chat, flows.catalogue, flows.reporter, no_pause};
}

}  // namespace

Backend DefaultBackend(AppServices& services) {
  Backend backend;
  backend.services = &services;
  backend.repair = [&services](task_scheduler::Context& context) {
    // The body returns 0 whatever RepairOllama does.
    RepairOllama(DialogServices(services), [&context] { return context.cancel_requested(); });
    return 0;
  };
  backend.clean = [&services](task_scheduler::Context& context) {
    CleanAllWorkspaces(DialogServices(services), [&context] { return context.cancel_requested(); });
    return 0;
  };
  backend.measure_sources = [&services](const CancelFn& cancelled) {
    SourceReadLimits limits;
    limits.cancelled = cancelled;
    return MeasureModelSources(services.product(), limits);
  };
  backend.doctor = [&services](const DoctorReport& report, const DoctorOptions& options) {
    RunDoctor(services, report, options);
  };
  backend.init_download_kit = [&services] { services.kit().Init(); };
  backend.os_bitness = [] { return static_cast<int>(OsBitness()); };
  backend.internet_connected = [] { return IsInternetConnected(); };
  backend.restart_and_exit = [] {
    platform::SpawnDetached({platform::ExecutablePath(), "/delay_launch"});
    // _Exit ends the process right after the spawn, without running destructors or atexit
    // handlers.
    std::_Exit(0);
  };
  return backend;
}

}  // namespace vantrel::ui
