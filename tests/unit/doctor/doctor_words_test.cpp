// The window's words for every finding of the health check: each failure comes with a
// next step, each line names what it is about.
#include <gtest/gtest.h>

#include "present/doctor_report.h"

namespace vantrel {
namespace {

using enum DoctorFinding;

std::vector<DoctorResult> EveryFinding() {
  const auto result = [](DoctorCheck check, DoctorFinding finding, bool passed, std::string subject = "S",
                         std::string detail = "D") {
    DoctorResult r{check, finding, passed, std::move(subject), std::move(detail)};
    r.bytes = 5000000000ull;
    return r;
  };
  std::vector<DoctorResult> all = {
      result(DoctorCheck::kOllamaInstalled, kOk, true, "0.5.7"),
      result(DoctorCheck::kOllamaInstalled, kOk, true, ""),
      result(DoctorCheck::kOllamaInstalled, kOllamaMissing, false, ""),
      result(DoctorCheck::kOllamaServer, kOk, true),
      result(DoctorCheck::kOllamaServer, kServerNotRunning, false),
      result(DoctorCheck::kOllamaServer, kServerForeign, false),
      result(DoctorCheck::kModelStore, kOk, true),
      result(DoctorCheck::kModelStore, kStoreUnset, false, ""),
      result(DoctorCheck::kModelStore, kStoreMissing, false),
      result(DoctorCheck::kModelStore, kStoreLowSpace, false),
      result(DoctorCheck::kModelFiles, kOk, true),
      result(DoctorCheck::kModelFiles, kNoModels, false),
      result(DoctorCheck::kModelFiles, kManifestUnreadable, false),
      result(DoctorCheck::kModelFiles, kBlobMissing, false),
      result(DoctorCheck::kModelFiles, kBlobSizeWrong, false),
      result(DoctorCheck::kModelFiles, kBlobDigestWrong, false),
      result(DoctorCheck::kChatClient, kOk, true),
      result(DoctorCheck::kChatClient, kChatMissing, false, ""),
      result(DoctorCheck::kChatClient, kChatNoModel, false, ""),
      result(DoctorCheck::kChatClient, kChatModelNotInOllama, false),
      result(DoctorCheck::kChatClient, kChatOllamaSilent, false),
      result(DoctorCheck::kGpu, kGpuNotLoaded, true, ""),
      result(DoctorCheck::kProxy, kOk, true),
      result(DoctorCheck::kProxy, kProxyDirect, true, ""),
      result(DoctorCheck::kProxy, kProxyCatchesOllama, false),
      result(DoctorCheck::kProxy, kProxyRefused, false),
      result(DoctorCheck::kRegistry, kOk, true),
      result(DoctorCheck::kRegistry, kUnreachable, false),
      result(DoctorCheck::kModelScope, kOk, true),
      result(DoctorCheck::kModelScope, kUnreachable, false),
      result(DoctorCheck::kModelScope, kNoAddress, false, ""),
      result(DoctorCheck::kSettingsFile, kOk, true),
      result(DoctorCheck::kSettingsFile, kFileMissing, false),
      result(DoctorCheck::kSettingsFile, kFileUnreadable, false),
      result(DoctorCheck::kSettingsFile, kFileDamaged, false),
      result(DoctorCheck::kKeyStore, kOk, true),
      result(DoctorCheck::kKeyStore, kFileUnreadable, false),
      result(DoctorCheck::kKeyStore, kFileDamaged, false),
  };
  const LoadedModel model{"S", 5000000000ull, 0};
  for (uint64_t probe : {0ull, 2000000000ull, 8000000000ull}) {
    all.push_back(JudgeGpu(ExplainPlacement(model, probe, "no compatible GPUs were discovered", "/l")));
  }
  return all;
}

TEST(DoctorWords, EveryFailureHasANextStepAndEveryLineItsSubject) {
  for (const DoctorResult& result : EveryFinding()) {
    const present::DoctorLine line = present::DoctorLineFor(result);
    SCOPED_TRACE(line.text);
    EXPECT_EQ(line.passed, result.passed);
    EXPECT_FALSE(line.text.empty());
    EXPECT_EQ(line.fix.empty(), result.passed);
    EXPECT_EQ(line.cause.empty(), result.finding != kGpuFallback);
    if (!result.subject.empty()) {
      EXPECT_NE(line.text.find(result.subject), std::string::npos);
    }
  }
}

TEST(DoctorWords, TheReportEndsWithItsVerdict) {
  const present::DoctorLine passed{true, "A", "", ""};
  const present::DoctorLine failed{false, "B", "", "C"};
  const present::DoctorLine explained{false, "D", "E", "F"};
  EXPECT_EQ(present::DoctorReportText({passed}, false), "\xE2\x9C\x93 A\n正在检查...");
  EXPECT_EQ(present::DoctorReportText({passed}, true), "\xE2\x9C\x93 A\n全部检查通过。");
  EXPECT_EQ(present::DoctorReportText({passed, failed, explained}, true),
            "\xE2\x9C\x93 A\n\xE2\x9C\x97 B\n    处理方法：C\n\xE2\x9C\x97 D\n    原因：E\n    处理方法：F\n"
            "有检查未通过，请按提示处理。");
  // Each part is shown in the window's words, the marks as they are.
  EXPECT_EQ(present::DoctorReportText({explained}, true,
                                      [](std::string_view text) { return "<" + std::string(text) + ">"; }),
            "\xE2\x9C\x97 <D>\n    <原因：><E>\n    <处理方法：><F>\n<有检查未通过，请按提示处理。>");
}

}  // namespace
}  // namespace vantrel
