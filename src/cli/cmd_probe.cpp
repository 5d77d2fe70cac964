// vantrel-cli probe: what this machine offers for models.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/paths.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "probe/drives.h"
#include "probe/hardware.h"

namespace vantrel::cli {

namespace {

int RunProbe(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("probe");
  bool json = false;
  for (const auto& argument : arguments) {
    if (argument == "--json")
      json = true;
    else
      return UsageError(self, "unknown argument: " + argument);
  }
  // Every probe runs before the output format is chosen, so both formats show the same values.
  HardwareProfile hardware = ProbeHardware();
  int32_t bitness = OsBitness();
  std::string os_name = OsProductName();
  int32_t os_build = OsBuildNumber();
  std::vector<FixedDrive> drives = ListFixedDrives();

  // JSON carries the raw numbers even when they are zero or negative; text output shows those as
  // "unknown".
  if (json) {
    nlohmann::ordered_json out = {{"cpuCores", hardware.cpuCores},
                                  {"ramGb", hardware.ramGb},
                                  {"gpuMemGb", hardware.gpuMemGb},
                                  {"bitness", bitness},
                                  {"osName", os_name},
                                  {"osBuild", os_build},
                                  {"drives", nlohmann::ordered_json::array()}};
    for (const auto& drive : drives)
      out["drives"].push_back({{"root", drive.root},
                               {"fileSystem", drive.fileSystem},
                               {"totalBytes", drive.totalBytes},
                               {"freeBytes", drive.freeBytes},
                               {"workspaceRoot", DeployPaths::ForDriveRoot(drive.root).workspaceRoot}});
    std::printf("%s\n", out.dump(2).c_str());
    return kExitOk;
  }
  // For example, ramGb 16 gives "16 GB", and 0 or -1 gives "unknown".
  auto unknown_or = [](int32_t value, const char* unit) {
    return value > 0 ? std::to_string(value) + unit : std::string("unknown");
  };
  std::printf("CPU cores:        %s\n", unknown_or(hardware.cpuCores, "").c_str());
  std::printf("Memory:           %s\n", unknown_or(hardware.ramGb, " GB").c_str());
  std::printf("Graphics memory:  %s\n", unknown_or(hardware.gpuMemGb, " GB").c_str());
  std::printf("System:           %s, %d-bit, build %d\n", os_name.c_str(), bitness, os_build);
  // With no drives, "none" is printed on the Drives line itself.
  std::printf("Drives:%s\n", drives.empty() ? "           none" : "");
  // An empty file system name is shown as "?", and each drive's workspace is derived from its
  // root.
  for (const auto& drive : drives)
    std::printf("  %s  %s  total %s, free %s, workspace %s\n", drive.root.c_str(),
                drive.fileSystem.empty() ? "?" : drive.fileSystem.c_str(),
                FormatByteSize(drive.totalBytes).c_str(), FormatByteSize(drive.freeBytes).c_str(),
                DeployPaths::ForDriveRoot(drive.root).workspaceRoot.c_str());
  return kExitOk;
}

}  // namespace

void AddProbeCommands(std::vector<Command>& commands) {
  commands.push_back({"probe", "probe [--json]",
                      "show CPU cores, memory, graphics memory, the system and the fixed drives", RunProbe});
}

}  // namespace vantrel::cli
