// The fit rule, the default model and the texts that show a model.
#include "catalogue/model_fit.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using vantrel::HardwareProfile;
using vantrel::ModelInfo;

// Builds a model with only its name and needs set, and prefixes the display name with "D " so
// display texts can be told apart from names.
ModelInfo Model(const std::string& name, int32_t cores, int32_t ram, int32_t gpu) {
  ModelInfo m;
  m.model_name = name;
  m.display_model_name = "D " + name;
  m.cpu_core_num = cores;
  m.ram_gb = ram;
  m.gpu_mem_gb = gpu;
  return m;
}

// Sets the machine the fit rule sees for the lifetime of the object.
struct ScopedMachine {
  // Installs a hardware source that always returns the given profile, so the one-argument
  // ModelFits and ChooseDefaultModel see it. The destructor installs an empty source again.
  explicit ScopedMachine(HardwareProfile hardware) {
    vantrel::SetHardwareSource([hardware] { return hardware; });
  }
  ~ScopedMachine() { vantrel::SetHardwareSource({}); }
};

TEST(ModelFits, PoolsMemoryAndTestsCoresApart) {
  struct Case {
    HardwareProfile machine;
    ModelInfo model;
    bool fits;
  } cases[] = {
      {{8, 16, 0}, Model("a", 4, 8, 6), true},  // 16 + 0 >= 8 + 6
      {{8, 16, 0}, Model("b", 4, 8, 10), false},
      {{4, 64, 24}, Model("c", 6, 1, 0), false},  // cores decide alone
      {{0, 0, 0}, Model("d", 0, 0, 0), true},     // unknown machine, no needs
      {{4, 4, 8}, Model("e", 4, 12, 0), true},    // graphics memory makes up for RAM
      {{4, 8, 3}, Model("f", 4, 8, 4), false},
      {{INT_MAX, INT_MAX, INT_MAX}, Model("g", 1, INT_MAX, 1), true},  // no overflow
  };
  for (const auto& c : cases) {
    // Each case is checked both with the profile passed in and with it supplied through the
    // hardware source.
    EXPECT_EQ(vantrel::ModelFits(c.model, c.machine), c.fits) << c.model.model_name;
    ScopedMachine machine(c.machine);
    EXPECT_EQ(vantrel::ModelFits(c.model), c.fits) << c.model.model_name;
  }
}

std::vector<std::string> Names(const std::vector<ModelInfo>& models) {
  std::vector<std::string> names;
  for (const auto& m : models) names.push_back(m.model_name);
  return names;
}

TEST(ChooseDefaultModel, OrderTable) {
  const auto small = Model("deepseek-r1:1.5b", 2, 4, 0);
  const auto large = Model("deepseek-r1:7b", 4, 8, 4);
  const auto other = Model("A", 1, 1, 0);
  struct Case {
    HardwareProfile machine;
    std::vector<ModelInfo> models;
    std::vector<std::string> expected;
  } cases[] = {
      {{8, 16, 0}, {other, small, large}, {"deepseek-r1:7b", "deepseek-r1:1.5b", "A"}},
      {{2, 4, 0}, {other, small, large}, {"deepseek-r1:1.5b", "A", "deepseek-r1:7b"}},
      {{0, 0, 0}, {small, other, large}, {"deepseek-r1:1.5b", "A", "deepseek-r1:7b"}},
      {{8, 16, 0}, {large, other, small}, {"deepseek-r1:7b", "A", "deepseek-r1:1.5b"}},
      {{8, 16, 0}, {other, small}, {"A", "deepseek-r1:1.5b"}},  // no 7b: server order
      {{8, 16, 0},
       {other, Model("DeepSeek-R1:7B", 1, 1, 0), small},
       {"A", "DeepSeek-R1:7B", "deepseek-r1:1.5b"}},
      {{8, 16, 0}, {}, {}},
  };
  for (auto& c : cases) {
    ScopedMachine machine(c.machine);
    vantrel::ChooseDefaultModel(c.models);
    EXPECT_EQ(Names(c.models), c.expected);
  }
}

TEST(FormatByteSize, UnitBoundaries) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.00B"},
      {512, "512.00B"},
      {1024, "1024.00B"},
      {1025, "1.00KB"},
      {1048576, "1024.00KB"},
      {1048577, "1024.00KB"},  // units step by whole KB
      {1049600, "1.00MB"},
      {1073741824, "1024.00MB"},
      {1100000000, "1.02GB"},
      {4700000000, "4.38GB"},
      {1099511627776, "1024.00GB"},
      {1125899906842624, "1024.00TB"},
      {UINT64_MAX, "16777216.00TB"},
  };
  // A value moves to the next unit only above 1024, so 1024 bytes stays "1024.00B". TB is the
  // largest unit, which is why UINT64_MAX prints in TB.
  for (const auto& c : cases) EXPECT_EQ(vantrel::FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(ModelTexts, ItemAndModelBox) {
  ModelInfo m = Model("deepseek-r1:7b", 4, 8, 0);
  m.model_size = 4683075271;
  m.update_time = "2025-01-20";
  m.display_recommend = "推荐";
  auto texts = vantrel::MakeItemTexts(m, true);
  EXPECT_EQ(texts.display_name, "D deepseek-r1:7b");
  // 4683075271 bytes is 4.36 after three steps of 1024.
  EXPECT_EQ(texts.size, "大小 4.36GB");
  EXPECT_EQ(texts.cpu, "CPU 4核");
  EXPECT_EQ(texts.ram, "内存 8GB+");
  // Zero graphics memory shows the same not-required text as the negative value below.
  EXPECT_EQ(texts.gpu, "显卡 非必须");
  EXPECT_EQ(texts.update_time, "2025-01-20");
  EXPECT_EQ(texts.recommended, "推荐");
  EXPECT_EQ(texts.badge_skin, "skin_icon_model_recommended");
  EXPECT_EQ(vantrel::MakeItemTexts(m, false).badge_skin, "skin_icon_model_unrecommended");
  m.gpu_mem_gb = 1;
  EXPECT_EQ(vantrel::MakeItemTexts(m, true).gpu, "显卡 1GB+");
  m.gpu_mem_gb = -3;
  EXPECT_EQ(vantrel::MakeItemTexts(m, true).gpu, "显卡 非必须");

  // size() counts bytes: four characters of three UTF-8 bytes each give 12.
  EXPECT_EQ(vantrel::RecommendSuffix().size(), 12u);
  EXPECT_EQ(vantrel::DefaultModelBoxText(m), "D deepseek-r1:7b（推荐）");
  EXPECT_EQ(vantrel::PickedModelBoxText(m, true), "D deepseek-r1:7b（推荐）");
  EXPECT_EQ(vantrel::PickedModelBoxText(m, false), "D deepseek-r1:7b");
}

}  // namespace
