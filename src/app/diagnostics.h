#pragma once
// Diagnostics: lines to standard error (the debugger output on Windows). There is
// no log file. Channel loggers (four-character codes) write only when a channel is
// registered and enabled; the tool registers none unless VANTREL_LOG names them.
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace vantrel {

// "YYYYMMDD hh-mm-ss.mmm Type:<type>,<text>\r\n" in local time.
std::string FormatTraceLine(int type, std::string_view text);
void TraceLine(int type, std::string_view text);

// The logger of a channel ("DKDL", "MAIN", ...): writes to standard error when the
// environment variable VANTREL_LOG lists the code (comma-separated, or "all"),
// otherwise drops every message.
std::shared_ptr<spdlog::logger> ChannelLogger(std::string_view code);

}  // namespace vantrel
