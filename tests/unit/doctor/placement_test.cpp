// Where a loaded model runs: /api/ps answers read into placements, their labels, and
// the verdict against the probe's graphics card with the cause from the log.
#include <gtest/gtest.h>

#include "flows/doctor.h"
#include "ollama/model_placement.h"
#include "present/gpu_texts.h"

namespace vantrel {
namespace {

TEST(Placement, SharesInGraphicsMemoryAsOllamasPsJudgesThem) {
  const struct {
    uint64_t size, vram;
    PlacementKind kind;
    int percent;
    const char* label;
  } cases[] = {
      {5137025024, 5137025024, PlacementKind::kGpu, 100, "GPU"},
      {5137025024, 0, PlacementKind::kCpu, 0, "CPU"},
      {0, 0, PlacementKind::kCpu, 0, "CPU"},
      {1000, 430, PlacementKind::kSplit, 43, "GPU 43% + CPU"},
      {1000, 435, PlacementKind::kSplit, 44, "GPU 44% + CPU"},
      // A sliver on either side is still a split, never "0%" or "100%".
      {100000, 1, PlacementKind::kSplit, 1, "GPU 1% + CPU"},
      {100000, 99999, PlacementKind::kSplit, 99, "GPU 99% + CPU"},
      // Figures that do not add up.
      {1000, 2000, PlacementKind::kUnknown, 0, ""},
      {0, 10, PlacementKind::kUnknown, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.vram));
    const Placement placement = PlacementOf(c.size, c.vram);
    EXPECT_EQ(placement.kind, c.kind);
    EXPECT_EQ(placement.gpu_percent, c.percent);
    EXPECT_EQ(present::PlacementLabel(placement), c.label);
  }
}

TEST(Placement, PsAnswersAreRead) {
  // The example of Ollama's API reference, and what a server without models sends.
  const auto documented = ParseLoadedModels(R"({"models":[{"name":"mistral:latest","model":"mistral:latest",
      "size":5137025024,"digest":"2ae6f6dd7a3dd734790bbbf58b8909a606e0e7e97e94b7604e0aa7ae4490e6d8",
      "details":{"format":"gguf","family":"llama"},"expires_at":"2024-06-04T14:38:31.83753-07:00",
      "size_vram":5137025024}]})");
  ASSERT_TRUE(documented);
  ASSERT_EQ(documented->size(), 1u);
  EXPECT_EQ((*documented)[0].name, "mistral:latest");
  EXPECT_EQ((*documented)[0].placement().kind, PlacementKind::kGpu);
  EXPECT_EQ(ParseLoadedModels(R"({"models":[]})")->size(), 0u);
  EXPECT_EQ(ParseLoadedModels(R"({"models":null})")->size(), 0u);
  // An entry without a name is passed over; one without size_vram runs on the CPU.
  const auto partial = ParseLoadedModels(R"({"models":[{"size":10},{"name":"a:1","size":10}]})");
  ASSERT_EQ(partial->size(), 1u);
  EXPECT_EQ((*partial)[0].placement().kind, PlacementKind::kCpu);
  for (const char* broken : {"", "not json", "[]", R"({"error":"x"})", R"({"models":7})"}) {
    EXPECT_FALSE(ParseLoadedModels(broken)) << broken;
  }
}

constexpr uint64_t kGb = 1000000000ull;
const std::string kHiddenLog =
    "2025/01/20 10:00:00 routes.go:1187: INFO server config env=\"map[CUDA_VISIBLE_DEVICES:-1 NO_PROXY:]\"\n";

TEST(Placement, TheCauseIsSoughtOnlyWhenTheCardWouldHoldTheModel) {
  const struct {
    const char* name;
    LoadedModel loaded;
    uint64_t probe;
    DoctorFinding finding;
    bool cause_sought;
  } cases[] = {
      {"on the GPU as expected", {"m:7b", 5 * kGb, 5 * kGb}, 8 * kGb, DoctorFinding::kOk, false},
      {"no card: the CPU is right", {"m:7b", 5 * kGb, 0}, 0, DoctorFinding::kGpuNoCard, false},
      {"card too small: a split is right",
       {"m:32b", 20 * kGb, 7 * kGb},
       8 * kGb,
       DoctorFinding::kGpuCardTooSmall,
       false},
      {"card holds it, CPU", {"m:7b", 5 * kGb, 0}, 8 * kGb, DoctorFinding::kGpuFallback, true},
      {"card holds it, split", {"m:7b", 5 * kGb, 2 * kGb}, 8 * kGb, DoctorFinding::kGpuFallback, true},
      {"exactly the card's size", {"m:7b", 8 * kGb, 0}, 8 * kGb, DoctorFinding::kGpuFallback, true},
      // A card the probe does not see (no figure for it) runs the model all the same.
      {"on a card the probe missed", {"m:7b", 5 * kGb, 5 * kGb}, 0, DoctorFinding::kOk, false},
      {"split on a card the probe missed", {"m:7b", 5 * kGb, 2 * kGb}, 0, DoctorFinding::kOk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlacementReport report = ExplainPlacement(c.loaded, c.probe, kHiddenLog, "/w/logs/ollama.log");
    EXPECT_EQ(FallbackWanted(c.loaded, c.probe), c.cause_sought);
    ASSERT_EQ(report.fallback.has_value(), c.cause_sought);
    if (c.cause_sought) {
      EXPECT_EQ(report.fallback->cause, GpuFallbackCause::kDevicesHidden);
    }
    const DoctorResult verdict = JudgeGpu(report);
    EXPECT_EQ(verdict.finding, c.finding);
    EXPECT_EQ(verdict.passed, c.finding != DoctorFinding::kGpuFallback);
    EXPECT_EQ(verdict.subject, c.loaded.name);
  }
}

// The window's words for each cause carry the log's figures and a next step.
TEST(Placement, EachCauseHasWordsAndANextStep) {
  const struct {
    GpuFallback fallback;
    std::vector<std::string> in_words;
  } cases[] = {
      {{GpuFallbackCause::kDevicesHidden, "l", "", "", "", "", "-1"},
       {"CUDA_VISIBLE_DEVICES=-1", "程序修复"}},
      {{GpuFallbackCause::kDriverTooOld, "l", "535", "550 or newer"}, {"535", "550 or newer", "驱动"}},
      {{GpuFallbackCause::kDriverTooOld, "l"}, {"驱动"}},
      {{GpuFallbackCause::kNoCompatibleGpu, "l"}, {"显卡"}},
      {{GpuFallbackCause::kOutOfGraphicsMemory, "l", "", "", "1.2 GiB", "5.6 GiB"},
       {"1.2 GiB", "5.6 GiB", "显存"}},
      {{GpuFallbackCause::kUnknown}, {"/w/logs/ollama.log"}},
  };
  for (const auto& c : cases) {
    const present::CauseText text = present::FallbackText(c.fallback, "/w/logs/ollama.log");
    EXPECT_FALSE(text.what.empty());
    EXPECT_FALSE(text.next.empty());
    for (const std::string& part : c.in_words)
      EXPECT_NE((text.what + text.next).find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vantrel
