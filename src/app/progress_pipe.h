#pragma once
// The start-up progress channel: lines for a splash screen on the local pipe
// "Vantrel" (POSIX: the FIFO <runtime folder>/Vantrel). The tool only writes and
// never waits for a reader; a reader that connects late gets only later lines.
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_pipe.h"

namespace vantrel {

class ProgressChannel {
 public:
  static ProgressChannel& Instance();
  explicit ProgressChannel(std::string pipe_path);

  bool ReportState(std::string_view text);  // "state:<text>\n"
  bool ReportProgress(int percent);         // "progress:<n>\n", negative sent as 0
  void Finish();                            // "exit:\n" and the exit sequence

  static std::string StateLine(std::string_view text);
  static std::string ProgressLine(int percent);
  static std::string DefaultPipePath();

  const std::string& path() const { return pipe_.path(); }

 private:
  platform::MessagePipe pipe_;
};

inline constexpr std::string_view kPipeName = "Vantrel";
inline constexpr std::string_view kLoadingState = "加载中...";
inline constexpr std::string_view kExitLine = "exit:\n";

}  // namespace vantrel
