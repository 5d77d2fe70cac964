#pragma once
// vantrel-cli's words for the health check's results and for where the model runs
// ("launch" prints the latter too).
#include <string>

#include "flows/doctor.h"

namespace vantrel::cli {

struct DoctorWords {
  std::string text;  // what was found
  std::string fix;   // what to do about it; empty for a check that passed
};

DoctorWords WordsFor(const DoctorResult& result);

// "GPU", "CPU (the graphics card would hold it: CUDA_VISIBLE_DEVICES=-1 …)" and the
// like: the placement, then for a fallback its cause.
std::string PlacementWords(const PlacementReport& report);
// A fallback's cause and its next step, as one sentence each.
DoctorWords FallbackWords(const GpuFallback& fallback, const std::string& log_path);

// Stable names for --json.
const char* CheckName(DoctorCheck check);
const char* FindingName(DoctorFinding finding);
const char* CauseName(GpuFallbackCause cause);
const char* PlacementName(PlacementKind kind);

}  // namespace vantrel::cli
