// vantrel-cli download: one file through the download kit, resumable across runs.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/paths.h"
#include "catalogue/model_fit.h"
#include "cli/commands.h"
#include "cli/status_line.h"
#include "download/kit_downloader.h"
#include "net/proxy_probe.h"
#include "platform/files.h"

namespace vantrel::cli {

namespace {

// Why the kit gave up, in a few words; empty when it did not say.
const char* FailureText(uint8_t cause) {
  // Any code that is not listed, including one meaning no failure, gives "", which the caller
  // tests with *cause.
  switch (cause) {
    case DK_FAILURE_REFUSED:
      return "the server refused the file";
    case DK_FAILURE_UNREACHABLE:
      return "the server could not be reached or kept failing";
    case DK_FAILURE_UNSTABLE:
      return "the file kept changing, or the server cannot resume and kept breaking off";
    case DK_FAILURE_DISK:
      return "the file could not be written";
    case DK_FAILURE_NO_SPACE:
      return "the disk is full";
    case DK_FAILURE_SECURITY:
      return "the connection could not be trusted or the address is refused";
    case DK_FAILURE_PROXY:
      return "the proxy refused the request or wants a user name and password";
    default:
      return "";
  }
}

int RunDownload(AppServices& services, const Arguments& arguments) {
  const Command& self = *FindCommand("download");
  if (arguments.size() != 3) return UsageError(self, "expected URL FOLDER NAME");
  const std::string& url = arguments[0];
  const std::string& folder = arguments[1];
  const std::string& name = arguments[2];
  // NAME must be one path component, so the joined target stays inside FOLDER: "a/b", "a\\b", "."
  // and ".." are refused.
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
    return UsageError(self, "NAME must be a plain file name");

  KitDownloaderHelper& kit = services.kit();
  // Unlike pull, download cannot go on without the kit.
  if (!kit.Init()) {
    std::fprintf(stderr, "download: the download kit could not be started\n");
    return kExitFailed;
  }
  platform::InstallInterruptFlag();
  int exit_code = kExitFailed;
  // A handle of 0 means no task was created.
  if (uint64_t handle = kit.GetTaskID(folder, name, url); handle == 0) {
    std::fprintf(stderr, "download: the download task could not be created\n");
  } else {
    StatusLine status(1000);
    bool started = kit.RunKitTask(
        handle,
        [&](double percent, uint64_t done, uint64_t total, uint64_t speed) {
          status.Update(ProgressBar(percent) + "  " + FormatByteSize(done) + " / " + FormatByteSize(total) +
                        "  " + FormatByteSize(speed) + "/s");
          return !platform::Interrupted();
        },
        std::nullopt, KitRunLimits{[] { return platform::Interrupted(); }});
    status.Finish();
    std::string target = JoinPath(folder, name);
    // Completion is judged from the files rather than from the kit's return: the target exists and
    // no ".dkpart" is left beside it. A leftover "x.bin.dkpart" means the file is incomplete, and
    // the same command resumes it.
    bool complete = platform::FileExists(target) && !platform::FileExists(target + ".dkpart");
    // The checks run in order: a refused start, then a complete file (which counts even if Ctrl-C
    // came at the end), then an interruption, then the proxy probe, then the kit's own cause.
    if (!started) {
      std::fprintf(stderr, "download: the download kit refused to start the task\n");
    } else if (complete) {
      std::printf("%s\n", target.c_str());
      exit_code = kExitOk;
    } else if (platform::Interrupted()) {
      std::fprintf(stderr, "download: stopped; run the same command again to resume\n");
      exit_code = kExitCancelled;
    } else if (const auto proxy = ProbeProxyFor(url)) {
      // A proxy that refuses is named with its answer rather than the server or the network.
      std::fprintf(stderr, "download: failed: %s; run the same command again to resume\n",
                   ProxyFailureText(*proxy).c_str());
    } else if (const char* cause = FailureText(kit.FailureOf(handle)); *cause) {
      std::fprintf(stderr, "download: failed: %s; run the same command again to resume\n", cause);
    } else {
      std::fprintf(stderr, "download: failed; run the same command again to resume\n");
    }
  }
  // Uninit runs on every path after a successful Init. exit_code stays kExitFailed unless the file
  // is complete or the run was interrupted.
  kit.Uninit();
  return exit_code;
}

}  // namespace

void AddDownloadCommands(std::vector<Command>& commands) {
  commands.push_back(
      {"download", "download URL FOLDER NAME",
       "download one file into FOLDER/NAME through the download kit (resumes where it stopped)",
       RunDownload});
}

}  // namespace vantrel::cli
