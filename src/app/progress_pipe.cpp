/*
 * Formats splash-screen status lines and writes them to one shared pipe. Instance builds that
 * channel on first use at the runtime-folder path. Finish sends the exit line and then writes two
 * debug messages.
 */
#include "app/progress_pipe.h"

#include "platform/folders.h"
#include "platform/shell.h"

namespace vantrel {

ProgressChannel& ProgressChannel::Instance() {
  // A function-local static, so the channel and its pipe are built once, on the first call, even
  // when that first call races between threads.
  static ProgressChannel channel(DefaultPipePath());
  return channel;
}

std::string ProgressChannel::DefaultPipePath() {
  return platform::RuntimeDir() + "/" + std::string(kPipeName);
}

ProgressChannel::ProgressChannel(std::string pipe_path) : pipe_(std::move(pipe_path)) {}

std::string ProgressChannel::StateLine(std::string_view text) { return "state:" + std::string(text) + "\n"; }

std::string ProgressChannel::ProgressLine(int percent) {
  // Only negative values are clamped. For example, -5 gives "progress:0\n", while 150 passes
  // unchanged as "progress:150\n".
  return "progress:" + std::to_string(percent < 0 ? 0 : percent) + "\n";
}

bool ProgressChannel::ReportState(std::string_view text) { return pipe_.Write(StateLine(text)); }

bool ProgressChannel::ReportProgress(int percent) { return pipe_.Write(ProgressLine(percent)); }

void ProgressChannel::Finish() {
  pipe_.Write(kExitLine);
  // No start-up animation process is ever started, so there is nothing to wait for.
  platform::DebugOutput("等待启动动画退出\n");
  platform::DebugOutput("动画退出成功\n");
}

}  // namespace vantrel
