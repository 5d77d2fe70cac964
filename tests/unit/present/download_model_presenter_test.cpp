// The model download dialog: card states, catalogue with Ollama's list, downloads,
// cancel, close, select and delete.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "fake_card_host.h"
#include "present/download_model_presenter.h"

namespace vantrel::present {
namespace {

using namespace std::chrono_literals;
using testing::Model;

TEST(DownloadModelState, CardStateAreaFollowsTheItem) {
  // An item whose type includes "embedding" cannot be selected as a chat model, so its select
  // button reads as downloaded.
  ModelInfo embedding = Model("bge");
  embedding.type = {"embedding"};
  struct Case {
    const char* name;
    DownloadModelItem item;
    std::string download;  // "" hidden, else its text
    bool cancel, downloading_line, menu, error_tip;
    std::string select;  // "" hidden, else its text
    bool select_enabled;
  } cases[] = {
      {"new", {.model = Model("a")}, "下载", false, false, false, false, "", false},
      {"failed", {.model = Model("a"), .failed = true}, "重新下载", false, false, false, true, "", false},
      {"failed and downloading",
       {.model = Model("a"), .failed = true, .downloading = true},
       "重新下载",
       false,
       false,
       false,
       true,
       "",
       false},
      {"downloading",
       {.model = Model("a"), .downloading = true, .progress = 12.345},
       "",
       true,
       true,
       false,
       false,
       "",
       false},
      {"downloaded",
       {.model = Model("a"), .downloaded = true, .failed = true, .downloading = true},
       "",
       false,
       false,
       true,
       false,
       "选中",
       true},
      {"downloaded, selected",
       {.model = Model("a"), .downloaded = true, .selected = true},
       "",
       false,
       false,
       true,
       false,
       "已选中",
       false},
      {"downloaded embedding",
       {.model = embedding, .downloaded = true, .selected = true},
       "",
       false,
       false,
       true,
       false,
       "已下载",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::RecordingControls card;
    FillDownloadState(card, c.item);
    EXPECT_EQ(card.State("btn_download").visible, !c.download.empty());
    if (!c.download.empty()) {
      EXPECT_EQ(card.State("btn_download").text, c.download);
    }
    EXPECT_EQ(card.State("btn_download_cancel").visible, c.cancel);
    EXPECT_EQ(card.State("wnd_downloading").visible, c.downloading_line);
    EXPECT_EQ(card.State("btn_item_menu").visible, c.menu);
    EXPECT_EQ(card.State("wnd_error_tip").visible, c.error_tip);
    // The cannot-use tip stays hidden in every case.
    EXPECT_FALSE(card.State("text_cant_use_tip").visible);
    EXPECT_EQ(card.State("btn_select").visible, !c.select.empty());
    if (!c.select.empty()) {
      EXPECT_EQ(card.State("btn_select").text, c.select);
      EXPECT_EQ(card.State("btn_select").enabled, c.select_enabled);
    }
    if (c.downloading_line) {
      // 12.345 shows with two decimals as 12.35%, while the bar takes the integer 12.
      EXPECT_EQ(card.State("text_downloding").text, "下载中，请耐心等待...12.35%");
      EXPECT_EQ(card.State("pg_downloading").progress, 12);
    }
  }
}

// Ollama as the dialog sees it: a set of listed names that a download may add to.
struct FakeOllama {
  // Guards listed, removed and reports, which worker threads write while the test thread reads.
  std::mutex mutex;
  std::set<std::string> listed;
  std::vector<std::string> removed;
  std::vector<ReportParams> reports;
  // Counted from worker threads, and tests poll it to know a download has begun.
  std::atomic<int> downloads{0};
  bool installs = true;            // a download adds the model
  bool throws = false;             // a download throws
  std::atomic<bool> block{false};  // a download runs until it is told to stop
  bool Listed(const std::string& name) {
    std::lock_guard lock(mutex);
    return listed.count(name);
  }
};

struct Fixture {
  // list_models always returns the names given here, while is_model_listed checks the live set
  // that downloads add to.
  explicit Fixture(std::optional<std::vector<ModelInfo>> fetched, std::vector<std::string> installed = {}) {
    ollama.listed.insert(installed.begin(), installed.end());
    services.fetch = [fetched](const StopRequested&) { return fetched; };
    services.list_models = [this, installed] { return installed; };
    services.is_model_listed = [this](const std::string& name) { return ollama.Listed(name); };
    services.start_ollama = [] { return true; };
    services.models_folder = [] { return std::string("/models"); };
    // Reports 50% once. While blocked it keeps reporting 60% until progress returns false, which
    // is how a stop request arrives. It adds the model only when not blocked and installs is set,
    // so a stopped download never lists it.
    services.download = [this](const std::string&, const ModelInfo& model, const ModelProgress& progress) {
      ++ollama.downloads;
      if (ollama.throws) throw std::runtime_error("transfer failed");
      progress(50, 0, 0, 0);
      while (ollama.block && progress(60, 0, 0, 0)) std::this_thread::sleep_for(5ms);
      if (!ollama.block && ollama.installs) {
        std::lock_guard lock(ollama.mutex);
        ollama.listed.insert(model.ollama_model_name);
      }
    };
    services.remove_model = [this](const std::string& name) {
      std::lock_guard lock(ollama.mutex);
      ollama.removed.push_back(name);
    };
    services.report = [this](const ReportParams& params) {
      std::lock_guard lock(ollama.mutex);
      ollama.reports.push_back(params);
    };
    services.hardware = [] { return HardwareProfile{}; };
    // The scheduler runs downloads on four threads, so two blocked downloads can run at once.
    services.listed_pause = 1ms;
    scheduler = std::make_unique<task_scheduler::Scheduler>(4);
    presenter.emplace(dialog, cards, *scheduler, services);
  }
  // SetChosen must come before Init. The catalogue task then runs on the test thread with a fresh
  // context and a direct UI thread, so cards exist when Load returns.
  void Load(const ModelInfo& chosen = {}) {
    presenter->SetChosen(chosen);
    presenter->Init();
    task_scheduler::Context context(std::make_shared<task_scheduler::TopTask>());
    ui::DirectUiThread ui;
    presenter->RunCatalogueTask(context, ui);
  }
  // Waits for the task named after the model.
  void WaitFor(const std::string& name) { scheduler->Wait(name); }
  ui::RecordingControls& CardOf(int index) { return cards.cards.at(index); }

  FakeOllama ollama;
  DownloadModelServices services;
  ui::RecordingControls dialog;
  testing::FakeCardHost cards;
  std::optional<DownloadModelPresenter> presenter;
  std::unique_ptr<task_scheduler::Scheduler> scheduler;  // goes first: its tasks use the presenter
};

TEST(DownloadModelPresenter, LoadsWithOllamasListIgnoringCaseAndMarksTheChosenModel) {
  // Ollama lists "DeepSeek-R1:7B", which must match "deepseek-r1:7b" regardless of case.
  Fixture f({{Model("deepseek-r1:1.5b"), Model("deepseek-r1:7b"), Model("qwen:7b")}}, {"DeepSeek-R1:7B"});
  f.Load(Model("deepseek-r1:7b"));
  auto items = f.presenter->items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[0].downloaded);
  EXPECT_TRUE(items[1].downloaded);
  EXPECT_TRUE(items[1].selected);
  EXPECT_EQ(f.CardOf(1).State("btn_select").text, "已选中");
  EXPECT_EQ(f.CardOf(0).State("btn_download").text, "下载");
  EXPECT_FALSE(f.dialog.State("wnd_status").visible);

  // Ollama not answering: nothing is downloaded; a failed fetch shows the failure.
  Fixture silent({{Model("a")}});
  silent.Load();
  EXPECT_FALSE(silent.presenter->items()[0].downloaded);
  // A nullopt fetch shows the load failure text.
  Fixture failed(std::nullopt);
  failed.Load();
  EXPECT_EQ(failed.dialog.State("text_status").text, "加载失败，请稍后重试");
}

TEST(DownloadModelPresenter, DownloadEndsDownloadedOrFailedAndReportsTheResult) {
  for (bool installs : {true, false}) {
    SCOPED_TRACE(installs ? "installed" : "not installed");
    Fixture f({{Model("a"), Model("b")}});
    f.ollama.installs = installs;
    f.Load();
    f.presenter->OnDownload(1);
    EXPECT_TRUE(f.CardOf(1).State("btn_download_cancel").visible);
    f.WaitFor("b");
    // The download timer applies the finished task's result to the item.
    f.presenter->OnTimer(kDownloadTimerId);
    auto item = f.presenter->items()[1];
    EXPECT_FALSE(item.downloading);
    EXPECT_EQ(item.downloaded, installs);
    EXPECT_EQ(item.failed, !installs);
    // Progress keeps the last value reported before the download ended, 50.
    EXPECT_EQ(item.progress, 50);
    ASSERT_EQ(f.ollama.reports.size(), 1u);
    EXPECT_EQ(f.ollama.reports[0], DownloadReportParams("b", installs));
    EXPECT_EQ(f.ollama.reports[0].at("function_module"), "模型下载对话框");
    EXPECT_EQ(f.CardOf(1).State("btn_select").visible, installs);
    EXPECT_EQ(f.CardOf(1).State("wnd_error_tip").visible, !installs);
  }
}

TEST(DownloadModelPresenter, ADownloadThatThrowsEndsFailed) {
  Fixture f({{Model("a")}});
  f.ollama.throws = true;
  f.Load();
  f.presenter->OnDownload(0);
  f.WaitFor("a");
  auto item = f.presenter->items()[0];
  EXPECT_TRUE(item.failed);
  EXPECT_FALSE(item.downloading);
}

TEST(DownloadModelPresenter, AModelAlreadyListedIsNotDownloadedAgain) {
  Fixture f({{Model("a")}});
  f.Load();
  // Listed after loading, so the check at download time finds it already there.
  f.ollama.listed.insert("a");
  f.presenter->OnDownload(0);
  f.WaitFor("a");
  // No transfer and no report, yet the item ends downloaded.
  EXPECT_EQ(f.ollama.downloads, 0);
  EXPECT_TRUE(f.presenter->items()[0].downloaded);
  EXPECT_TRUE(f.ollama.reports.empty());
}

TEST(DownloadModelPresenter, CancelReturnsTheCardToDownloadAtOnceWithoutFailureOrReport) {
  Fixture f({{Model("a")}});
  f.ollama.block = true;
  f.Load();
  f.presenter->OnDownload(0);
  while (f.ollama.downloads == 0) std::this_thread::sleep_for(1ms);
  f.presenter->OnCancel(0);
  // The card returns to "下载" before the task has ended.
  EXPECT_EQ(f.CardOf(0).State("btn_download").text, "下载");
  EXPECT_TRUE(f.CardOf(0).State("btn_download").visible);
  f.WaitFor("a");
  auto item = f.presenter->items()[0];
  EXPECT_FALSE(item.downloading || item.failed || item.downloaded);
  EXPECT_TRUE(f.ollama.reports.empty());
  // A second download of the same model starts afresh.
  f.ollama.block = false;
  f.presenter->OnDownload(0);
  f.WaitFor("a");
  // The unblocked second download lists the model.
  EXPECT_TRUE(f.presenter->items()[0].downloaded);
}

TEST(DownloadModelPresenter, ClosingStopsEveryDownloadWithoutAReport) {
  Fixture f({{Model("a"), Model("b")}});
  f.ollama.block = true;
  f.Load();
  f.presenter->OnDownload(0);
  f.presenter->OnDownload(1);
  while (f.ollama.downloads < 2) std::this_thread::sleep_for(1ms);
  f.scheduler.reset();  // what closing the dialog does
  EXPECT_TRUE(f.ollama.reports.empty());
  auto items = f.presenter->items();
  // Destroying the scheduler stops the blocked downloads without running the end step, so both
  // items stay marked downloading.
  EXPECT_TRUE(items[0].downloading && items[1].downloading);  // left untouched
  EXPECT_FALSE(items[0].failed || items[1].failed);
}

TEST(DownloadModelPresenter, SelectMarksExactlyOneModel) {
  Fixture f({{Model("a"), Model("b"), Model("c")}}, {"a", "b"});
  f.Load(Model("a"));
  // Only an installed model can be selected.
  f.presenter->OnSelect(1);
  auto items = f.presenter->items();
  EXPECT_FALSE(items[0].selected);
  EXPECT_TRUE(items[1].selected);
  EXPECT_EQ(f.presenter->chosen().ollama_model_name, "b");
  EXPECT_EQ(f.CardOf(0).State("btn_select").text, "选中");
  EXPECT_EQ(f.CardOf(1).State("btn_select").text, "已选中");
}

TEST(DownloadModelPresenter, DeleteShowsTheModelAsNotDownloadedAndKeepsTheMark) {
  Fixture f({{Model("a"), Model("b"), Model("c")}}, {"a", "b"});
  f.Load(Model("b"));
  f.presenter->OnMenuCommand(1, kMenuDeleteModel);
  auto items = f.presenter->items();
  // Deleting clears downloaded but keeps the selection mark and the chosen model.
  EXPECT_FALSE(items[1].downloaded);
  EXPECT_TRUE(items[1].selected);
  EXPECT_EQ(f.presenter->chosen().ollama_model_name, "b");
  EXPECT_EQ(f.CardOf(1).State("btn_download").text, "下载");
  // Card IDs out of range and other menu commands change nothing.
  f.presenter->OnSelect(7);
  // Command 2 is not the delete command.
  f.presenter->OnMenuCommand(0, 2);
  EXPECT_TRUE(f.presenter->items()[0].downloaded);
  f.presenter.reset();  // a close does not drop the removal, nor wait for it
  // Waits up to about one second (500 × 2 ms) for the removal to reach the fake.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(f.ollama.mutex);
      if (!f.ollama.removed.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard lock(f.ollama.mutex);
  EXPECT_EQ(f.ollama.removed, std::vector<std::string>{"b"});
}

TEST(DownloadModelPresenter, DownloadingCardsHideTheirTagChips) {
  // The model carries one tag, T, whose chip shows on its card.
  Fixture f({{Model("a", {{"T", 1}})}});
  f.ollama.block = true;
  f.Load();
  EXPECT_TRUE(f.CardOf(0).State("tag_chip:T").visible);
  f.presenter->OnDownload(0);
  // Starting a download hides the card's tag chips, and cancelling shows them again.
  EXPECT_FALSE(f.CardOf(0).State("tag_chip:T").visible);
  f.presenter->OnCancel(0);
  EXPECT_TRUE(f.CardOf(0).State("tag_chip:T").visible);
}

}  // namespace
}  // namespace vantrel::present
