#pragma once
// What the window needs from the rest of the tool: the maintenance bodies behind
// "程序修复" and "清理缓存", the download kit's life cycle, the machine facts of the
// deferred checks, and how the tool restarts itself after cleaning. DefaultBackend()
// is the one place that wires them to the program's services.
#include <functional>
#include <vector>

#include "flows/app_services.h"
#include "ollama/source_speed.h"
#include "ui/dialogs/busy_notice_dlg.h"
#include "ui/dialogs/doctor_dlg.h"

namespace vantrel::ui {

struct Backend {
  AppServices* services = nullptr;  // the composition root's, outliving the window
  MaintenanceBody repair;
  MaintenanceBody clean;
  // Reads both model sources for the "切换模型源" message (empty: the message goes without figures).
  std::function<std::vector<SourceReading>(const CancelFn& cancelled)> measure_sources;
  DoctorRun doctor;  // the health check of "诊断报告"
  std::function<void()> init_download_kit;
  std::function<int()> os_bitness;
  std::function<bool()> internet_connected;
  // Starts the tool again with "/delay_launch" and ends this process at once (exit 0).
  std::function<void()> restart_and_exit;
};

Backend DefaultBackend(AppServices& services);

}  // namespace vantrel::ui
