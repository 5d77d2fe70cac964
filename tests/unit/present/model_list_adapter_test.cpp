// The shared part of the model dialogs: status area, filter bar, cards.
#include <gtest/gtest.h>

#include "catalogue/model_fit.h"
#include "fake_card_host.h"

namespace vantrel::present {
namespace {

using testing::FakeCardHost;
using testing::Model;

// The card id rule ignores its first argument and returns the position. Each selection appends the
// model's ollama name to selected, so tests read the last entry as the current choice.
struct Fixture {
  ui::RecordingControls dialog;
  FakeCardHost cards;
  std::vector<std::string> selected;
  // list must stay declared after dialog, cards and selected: it is built with references to the
  // first two, and its callback writes into the third.
  ModelListAdapter list{
      dialog, cards,
      CardRules{.card_id = [](size_t, size_t position) { return static_cast<int>(position); },
                .on_selected = [this](const ModelInfo& m) { selected.push_back(m.ollama_model_name); }}};
  // Reads only the first cards.shown cards, because FakeCardHost keeps surplus cards when the
  // count shrinks.
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < cards.shown; ++i) names.push_back(cards.cards[i].State("text_display_name").text);
    return names;
  }
};

TEST(ModelListAdapter, StatusAreaFollowsEachReport) {
  struct Case {
    std::string_view id;
    bool list_shown;
    std::string skin, text;
    bool dots_shown, close_enabled;
  } cases[] = {
      {kMsgLoading, false, "skin_icon_system_image_loading", "加载中", true, false},
      {kMsgNetworkUnusable, false, "skin_icon_system_image_network_unusable", "加载失败，请检查电脑网络状态",
       false, true},
      {kMsgLoadFailed, false, "skin_icon_system_image_load_failed", "加载失败，请稍后重试", false, true},
      {kMsgLoadSuccess, true, "", "", true, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Each case first reports loading, so the checks show what the second report changes. The
    // model passed along is only shown for kMsgLoadSuccess.
    f.list.ShowStatus(kMsgLoading);
    f.list.ShowStatus(c.id, {Model("a")});
    for (auto area : {"wnd_header", "wnd_show_tags", "wnd_content", "wnd_bottom"})
      EXPECT_EQ(f.dialog.State(area).visible, c.list_shown) << c.id << " " << area;
    EXPECT_EQ(f.dialog.State("wnd_status").visible, !c.list_shown) << c.id;
    EXPECT_EQ(f.dialog.State("btn_close").enabled, c.close_enabled) << c.id;
    if (c.list_shown) {
      EXPECT_EQ(f.ShownNames(), std::vector<std::string>{"DeepSeek a"});
      continue;
    }
    EXPECT_EQ(f.dialog.State("icon_status").attributes["skin"], c.skin) << c.id;
    EXPECT_EQ(f.dialog.State("text_status").text, c.text) << c.id;
    EXPECT_EQ(f.dialog.State("text_status_ex").visible, c.dots_shown) << c.id;
  }
  Fixture f;
  // An unknown message id must leave the dialog untouched, with no control calls recorded at all.
  f.list.ShowStatus("MSG_ID_SOMETHING_ELSE");
  EXPECT_TRUE(f.dialog.calls().empty());
}

TEST(ModelListAdapter, FilterBarOrdersTagsAndFillsTwoRows) {
  // Seven names; "b" is met twice and its last order (0) counts; "c" and "d" share an order.
  std::vector<ModelInfo> models = {
      Model("m1", {{"b", 9}, {"g", 7}, {"d", 3}}),
      Model("m2", {{"c", 3}, {"a", 1}, {"f", 6}, {"e", 5}, {"b", 0}}),
  };
  // b is met with order 9 and then 0; the later 0 puts it first. c and d tie at 3 and come out as
  // c then d. The result is b a c d e f g.
  EXPECT_EQ(FilterBarTags(models), (std::vector<std::string>{"b", "a", "c", "d", "e", "f", "g"}));

  Fixture f;
  f.list.ShowStatus(kMsgLoadSuccess, models);
  ASSERT_EQ(f.cards.filter_chips.size(), 7u);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(f.cards.filter_chips[i].parent, i < 5 ? "wnd_tags1" : "wnd_tags2") << i;
  EXPECT_EQ(f.dialog.State("filter_chip:g").text, "g");
  EXPECT_EQ(f.dialog.State("filter_chip:g").attributes["colorText"], "#999999");
  EXPECT_EQ(f.dialog.State("wnd_tag_all").attributes["font"], "bold:1");
  EXPECT_EQ(f.dialog.State("wnd_bottom_line").attributes["pos"], "0,65");
  EXPECT_EQ(f.dialog.State("wnd_content").attributes["pos"], "0,[15");

  // Two tags fill only one row, which gives a different bottom line and content position than the
  // two-row case.
  Fixture few;
  few.list.ShowStatus(kMsgLoadSuccess, {Model("m", {{"x", 1}, {"y", 2}})});
  EXPECT_EQ(few.dialog.State("wnd_bottom_line").attributes["pos"], "0,40");
  EXPECT_EQ(few.dialog.State("wnd_content").attributes["pos"], "0,[0");
}

TEST(ModelListAdapter, ChipsNarrowTheListByEveryTagAndAllRestoresIt) {
  std::vector<ModelInfo> models = {Model("ab", {{"A", 1}, {"B", 2}}), Model("a", {{"A", 1}}),
                                   Model("bc", {{"B", 2}, {"C", 3}}), Model("none")};
  // Clicking a chip toggles its tag, and a card shows only if it has every selected tag. The steps
  // run A {ab, a}, AB {ab}, ABC {} with the empty status, AB {ab}, B {ab, bc}, no tags (all shown
  // with the all-tags entry bold), C {bc}, then OnAllTags clears the selection.
  struct Step {
    std::string click;  // "" = 全部
    std::vector<std::string> shown;
    bool all_bold;
    bool empty_shown;
  } steps[] = {
      {"A", {"DeepSeek ab", "DeepSeek a"}, false, false},
      {"B", {"DeepSeek ab"}, false, false},
      {"C", {}, false, true},
      {"C", {"DeepSeek ab"}, false, false},
      {"A", {"DeepSeek ab", "DeepSeek bc"}, false, false},
      {"B", {"DeepSeek ab", "DeepSeek a", "DeepSeek bc", "DeepSeek none"}, true, false},
      {"C", {"DeepSeek bc"}, false, false},
      {"", {"DeepSeek ab", "DeepSeek a", "DeepSeek bc", "DeepSeek none"}, true, false},
  };
  Fixture f;
  f.list.ShowStatus(kMsgLoadSuccess, models);
  int n = 0;
  for (const auto& step : steps) {
    if (step.click.empty())
      f.list.OnAllTags();
    else
      f.list.OnTagChip(step.click);
    SCOPED_TRACE("step " + std::to_string(++n));
    EXPECT_EQ(f.ShownNames(), step.shown);
    EXPECT_EQ(f.dialog.State("wnd_tag_all").attributes["font"], step.all_bold ? "bold:1" : "bold:0");
    EXPECT_EQ(f.dialog.State("wnd_status").visible, step.empty_shown);
    if (step.empty_shown) {
      EXPECT_EQ(f.dialog.State("text_status").text, "暂无内容");
      EXPECT_EQ(f.dialog.State("icon_status").attributes["skin"], "skin_icon_system_image_empty");
    }
    // Each filter chip's colour follows whether its tag is currently in selected_tags.
    for (const auto& tag : {"A", "B", "C"}) {
      bool on = f.list.selected_tags().count(tag);
      EXPECT_EQ(f.dialog.State(std::string("filter_chip:") + tag).attributes["colorText"],
                on ? "#000000" : "#999999");
    }
  }
}

TEST(ModelListAdapter, AReusedCardShowsOnlyItsNewModelsTags) {
  Fixture f;
  f.list.ShowStatus(kMsgLoadSuccess, {Model("x", {{"X1", 1}, {"X2", 2}}), Model("y", {{"Y", 3}})});
  // Three chips at first: x's two on card 0 and y's one on card 1.
  ASSERT_EQ(f.cards.card_chips.size(), 3u);
  // Filtering to Y leaves only y, so card 0 is reused for it. x's chips on card 0 are hidden and a
  // Y chip is made there.
  f.list.OnTagChip("Y");  // card 0 now shows y
  ui::RecordingControls& card = f.cards.cards[0];
  EXPECT_EQ(card.State("text_display_name").text, "DeepSeek y");
  EXPECT_FALSE(card.State("tag_chip:X1").visible);
  EXPECT_EQ(card.State("tag_chip:X2").attributes["display"], "0");
  EXPECT_TRUE(card.State("tag_chip:Y").visible);
  EXPECT_EQ(card.State("tag_chip:Y").attributes["skin"], "skin_dlg_sel_model_tag");
  EXPECT_EQ(card.State("tag_chip:Y").attributes["colorText"], "#FE984F");
  f.list.OnAllTags();  // back to x: its chips exist already, y's is hidden
  // Only one chip was added in total, y's on card 0. Returning to x creates none, shows x's chips
  // again and hides Y.
  EXPECT_EQ(f.cards.card_chips.size(), 4u);
  EXPECT_TRUE(card.State("tag_chip:X1").visible);
  EXPECT_FALSE(card.State("tag_chip:Y").visible);
}

TEST(ModelListAdapter, FirstCardIsHighlightedAndAClickMovesTheHighlight) {
  // The profile has 8 GB of RAM and big needs 16, so big gets the unrecommended icon while small
  // is recommended.
  SetHardwareSource([] { return HardwareProfile{.cpuCores = 4, .ramGb = 8, .gpuMemGb = 0}; });
  ModelInfo big = Model("big");
  big.ram_gb = 16;
  big.display_recommend = "高配";
  Fixture f;
  f.list.ShowStatus(kMsgLoadSuccess, {Model("small"), big});
  EXPECT_EQ(f.selected.back(), "small");
  EXPECT_TRUE(f.cards.cards[0].State("chk_model").checked);
  EXPECT_EQ(f.cards.cards[0].State("btn_system_image").attributes["skin"],
            "skin_dlg_sel_model_item_selected");
  EXPECT_EQ(f.cards.cards[1].State("btn_system_image").attributes["skin"],
            "skin_dlg_sel_model_item_unselected");
  EXPECT_EQ(f.cards.cards[0].State("icon_model_recommended").attributes["skin"],
            "skin_icon_model_recommended");
  EXPECT_EQ(f.cards.cards[1].State("icon_model_recommended").attributes["skin"],
            "skin_icon_model_unrecommended");
  EXPECT_EQ(f.cards.cards[1].State("text_model_recommended").text, "高配");
  EXPECT_EQ(f.cards.cards[1].State("text_gpu_mem_gb").text, "显卡 非必须");
  // The model size is 1100000000 bytes. Divided by 1024^3 that is about 1.0245, shown as 1.02GB.
  EXPECT_EQ(f.cards.cards[1].State("text_model_size").text, "大小 1.02GB");

  f.list.OnCardClicked(1);
  EXPECT_EQ(f.selected.back(), "big");
  EXPECT_FALSE(f.cards.cards[0].State("chk_model").checked);
  EXPECT_EQ(f.cards.cards[0].State("btn_system_image").attributes["skin"],
            "skin_dlg_sel_model_item_unselected");
  EXPECT_TRUE(f.cards.cards[1].State("chk_model").checked);
  // Clears the global hardware source so this profile does not carry into later tests.
  SetHardwareSource({});
}

TEST(ModelListAdapter, HardwareLineAndLoadingDots) {
  ui::RecordingControls dialog;
  FillHardwareLine(dialog, {.cpuCores = 8, .ramGb = 16, .gpuMemGb = 0});
  EXPECT_EQ(dialog.State("text_my_cpu_core_num").text, "CPU 8核");
  EXPECT_EQ(dialog.State("text_my_ram_gb").text, "内存 16GB");
  EXPECT_EQ(dialog.State("text_my_gpu_mem_gb").text, "显存 未知");
  // Zero cores and -1 GB of RAM both show as unknown. A GPU memory of 0 shows as unknown in the
  // first call, while 6 is printed.
  FillHardwareLine(dialog, {.cpuCores = 0, .ramGb = -1, .gpuMemGb = 6});
  EXPECT_EQ(dialog.State("text_my_cpu_core_num").text, "CPU 未知");
  EXPECT_EQ(dialog.State("text_my_ram_gb").text, "内存 未知");
  EXPECT_EQ(dialog.State("text_my_gpu_mem_gb").text, "显存 6GB");

  std::string dots;
  std::vector<std::string> seen;
  // The dots grow from one to three and then wrap back to one.
  for (int i = 0; i < 5; ++i) seen.push_back(dots = NextLoadingDots(dots));
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "...", ".", ".."}));
}

}  // namespace
}  // namespace vantrel::present
