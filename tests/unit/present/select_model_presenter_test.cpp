// The model selection dialog's opening, catalogue task, dots and help link.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_card_host.h"
#include "present/select_model_presenter.h"
#include "support/sandbox.h"

namespace vantrel::present {
namespace {

using testing::Model;

// fetched set to nullopt stands for a failed fetch. The lambdas count fetches, record opened page
// names, and keep the running timers as id → period.
struct Fixture {
  explicit Fixture(bool online = true,
                   std::optional<std::vector<ModelInfo>> fetched = std::vector<ModelInfo>{}) {
    services.internet_connected = [online] { return online; };
    // Captures this so that fetches counts every call. The stop request is ignored.
    services.fetch = [this, fetched](const StopRequested&) {
      ++fetches;
      return fetched;
    };
    services.hardware = [] { return HardwareProfile{.cpuCores = 8, .ramGb = 16, .gpuMemGb = 6}; };
    services.open_page = [this](const WebPage& page) { opened.push_back(WebPageName(page)); };
    services.timers.start = [this](int id, int period) { timers[id] = period; };
    services.timers.stop = [this](int id) { timers.erase(id); };
    services.offline_pause = std::chrono::milliseconds(5);
  }
  // Built lazily on first use, after the constructor has filled services.
  SelectModelPresenter& presenter() {
    if (!presenter_) presenter_.emplace(dialog, cards, services);
    return *presenter_;
  }
  // Runs the catalogue task on this thread; `cancel` marks it as being stopped.
  void RunTask(bool cancel = false) {
    // A fresh Context over a TopTask. When cancel is set, the cancel is requested before the task
    // starts, so the task sees it from the beginning.
    task_scheduler::Context context(std::make_shared<task_scheduler::TopTask>());
    if (cancel) context.RequestCancel();
    ui::DirectUiThread ui;
    presenter().RunCatalogueTask(context, ui);
  }

  SelectModelServices services;
  ui::RecordingControls dialog;
  testing::FakeCardHost cards;
  std::map<int, int> timers;
  std::vector<std::string> opened;
  int fetches = 0;
  std::optional<SelectModelPresenter> presenter_;
};

TEST(SelectModelPresenter, OpensLoadingWithTitleTimerAndHardwareLine) {
  Fixture f;
  f.presenter().Init();
  EXPECT_EQ(f.dialog.State("text_title").text, "Vantrel");
  // Init starts timer 55 with a 400 ms period. Each OnTimer(55) then advances the loading dots,
  // wrapping after three.
  EXPECT_EQ(f.timers, (std::map<int, int>{{55, 400}}));
  EXPECT_EQ(f.dialog.State("text_my_cpu_core_num").text, "CPU 8核");
  EXPECT_EQ(f.dialog.State("text_my_gpu_mem_gb").text, "显存 6GB");
  EXPECT_EQ(f.dialog.State("text_status").text, "加载中");
  EXPECT_FALSE(f.dialog.State("btn_close").enabled);
  for (const char* dots : {".", "..", "...", "."}) {
    f.presenter().OnTimer(55);
    EXPECT_EQ(f.dialog.State("text_status_ex").text, dots);
  }
}

TEST(SelectModelPresenter, CatalogueTaskReportsEachOutcome) {
  struct Case {
    const char* name;
    bool online;
    std::optional<std::vector<ModelInfo>> fetched;
    bool cancelled;
    std::string status_text;  // "" when the list is shown, "-" when nothing was reported
    int fetches;
    bool timer_left;
  } cases[] = {
      {"loaded", true, std::vector<ModelInfo>{Model("a"), Model("b")}, false, "", 1, false},
      {"empty list", true, std::vector<ModelInfo>{}, false, "", 1, false},
      {"fetch failed", true, std::nullopt, false, "加载失败，请稍后重试", 1, false},
      {"offline", false, std::vector<ModelInfo>{Model("a")}, false, "加载失败，请检查电脑网络状态", 0, false},
      {"failed while closing", true, std::nullopt, true, "-", 1, true},
      {"offline while closing", false, std::nullopt, true, "-", 0, true},
  };
  // In the cancelled cases, no outcome is reported: timer 55 keeps running and the status stays at
  // loading. Every other case stops the timer and enables close. When offline, no fetch is
  // attempted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.online, c.fetched);
    f.presenter().Init();
    f.RunTask(c.cancelled);
    EXPECT_EQ(f.fetches, c.fetches);
    EXPECT_EQ(f.timers.count(55), c.timer_left ? 1u : 0u);
    if (c.status_text == "-") {
      EXPECT_EQ(f.dialog.State("text_status").text, "加载中");
      continue;
    }
    EXPECT_TRUE(f.dialog.State("btn_close").enabled);
    EXPECT_EQ(f.dialog.State("wnd_status").visible, !c.status_text.empty());
    if (!c.status_text.empty()) {
      EXPECT_EQ(f.dialog.State("text_status").text, c.status_text);
    }
    if (c.status_text.empty()) {
      // A successful fetch shows as many cards as models came back; an empty list shows none.
      EXPECT_EQ(f.cards.shown, c.fetched->size());
    }
  }
}

TEST(SelectModelPresenter, FirstCardIsChosenUntilAnotherIsClicked) {
  Fixture f(true, std::vector<ModelInfo>{Model("a", {{"T", 1}}), Model("b", {{"T", 1}}), Model("c")});
  // The preset c does not decide the choice: after loading, the first card (a) is chosen.
  f.presenter().SetPreset(Model("c"));
  f.presenter().Init();
  f.RunTask();
  EXPECT_EQ(f.presenter().chosen().ollama_model_name, "a");
  EXPECT_EQ(f.dialog.State("text_selected_model").text, "DeepSeek a");
  f.presenter().list().OnCardClicked(2);
  EXPECT_EQ(f.presenter().chosen().ollama_model_name, "c");
  EXPECT_EQ(f.dialog.State("text_selected_model").text, "DeepSeek c");
  // Filtering keeps the position: no shown card has it, and the chosen model stays.
  f.presenter().list().OnTagChip("T");
  // With T selected only a and b are shown. The position stays 2, so the chosen model stays c.
  EXPECT_EQ(f.presenter().list().selected_position(), 2);
  EXPECT_EQ(f.presenter().chosen().ollama_model_name, "c");
  // Positions count among the shown cards, so position 1 now picks b.
  f.presenter().list().OnCardClicked(1);
  EXPECT_EQ(f.presenter().chosen().ollama_model_name, "b");
}

TEST(SelectModelPresenter, HelpLinkUnderlinesOnHoverAndOpensTheMakersPage) {
  Fixture f;
  f.presenter().OnHowSelectHover(true);
  EXPECT_EQ(f.dialog.State("wnd_how_select").attributes["font"], "underline:1");
  f.presenter().OnHowSelectHover(false);
  EXPECT_EQ(f.dialog.State("wnd_how_select").attributes["font"], "underline:0");
  f.presenter().OnHowSelectClicked();
  // The page is recorded by its key name plus path.
  EXPECT_EQ(f.opened, std::vector<std::string>{"site_url/support/5507.html"});
}

}  // namespace
}  // namespace vantrel::present
