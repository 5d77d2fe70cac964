#pragma once
// The window's 诊断报告: the health check's results in the window's words, one line per
// check (✓ or ✗, and for a failure what to do), and the whole report as the text the
// dialog shows and copies.
#include <functional>
#include <string>
#include <vector>

#include "flows/doctor.h"

namespace vantrel::present {

inline constexpr std::string_view kDoctorTitle = "诊断报告";
inline constexpr std::string_view kDoctorRunningText = "正在检查...";
inline constexpr std::string_view kDoctorPassedText = "全部检查通过。";
inline constexpr std::string_view kDoctorFailedText = "有检查未通过，请按提示处理。";

struct DoctorLine {
  bool passed = true;
  std::string text;   // what was found
  std::string cause;  // why, when the finding has a cause of its own (the GPU's); else empty
  std::string fix;    // what to do; empty for a check that passed
};

DoctorLine DoctorLineFor(const DoctorResult& result);

inline constexpr std::string_view kDoctorCauseLabel = "原因：";
inline constexpr std::string_view kDoctorFixLabel = "处理方法：";

// How each text of the report is shown: as it is, or in the window's language.
using ShownWords = std::function<std::string(std::string_view)>;

// "✓ text" or "✗ text", then the cause ("    原因：…") and the fix ("    处理方法：…") on
// lines of their own.
std::string DoctorLineText(const DoctorLine& line, const ShownWords& words = {});

// The report of all lines so far, then the verdict once `finished`.
std::string DoctorReportText(const std::vector<DoctorLine>& lines, bool finished,
                             const ShownWords& words = {});

}  // namespace vantrel::present
