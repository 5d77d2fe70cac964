// The two model dialogs as windows: cards are real widgets named by their models, the
// buttons work, the card menu works from the keyboard, and a close never waits for
// the catalogue request or a download.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "ui/dialogs/download_model_dlg.h"
#include "ui/dialogs/select_model_dlg.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

// The display name gets a "DeepSeek-R1 " prefix, and each tag takes its position in the list as
// its order.
ModelInfo Model(const std::string& name, std::vector<std::string> tags = {}) {
  ModelInfo model;
  model.display_model_name = "DeepSeek-R1 " + name;
  model.ollama_model_name = name;
  model.model_name = name;
  for (size_t i = 0; i < tags.size(); ++i) model.tags.push_back({.tag_name = tags[i], .tag_order = int(i)});
  return model;
}

// Runs `step` on the UI thread every 10 ms until it answers true or `owner` goes.
void Every10MsUntil(QObject* owner, std::function<bool()> step) {
  // Parented to `owner` so the timer goes with the dialog; its ticks run inside DoModal's event
  // loop.
  auto* timer = new QTimer(owner);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (!step()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

present::SelectModelServices SelectServices(present::CatalogueFetch fetch) {
  // Always online, fixed hardware of 8 cores and 16 GB, and the caller's catalogue fetch.
  present::SelectModelServices services;
  services.internet_connected = [] { return true; };
  services.fetch = std::move(fetch);
  services.hardware = [] { return HardwareProfile{.cpuCores = 8, .ramGb = 16}; };
  return services;
}

using testing::ClearPendingQuit;

TEST(SelectModelDlg, CardsAreNamedWidgetsAndConfirmReturnsTheClickedModel) {
  testing::EnsureApplication();
  // Runs the queued events in a loop that exits itself before this dialog's own loop starts.
  ClearPendingQuit();
  std::vector<ModelInfo> models = {Model("deepseek-r1:1.5b", {"轻量"}), Model("deepseek-r1:7b", {"推荐"})};
  SelectModelDlg dialog(SelectServices([&](const present::StopRequested&) { return models; }));
  QStringList names;
  Every10MsUntil(&dialog.dialog(), [&] {
    if (!dialog.dialog().isVisible()) return false;
    // Nothing is checked until both cards are shown.
    if (dialog.cards().shown() < 2) return false;
    for (size_t i = 0; i < 2; ++i) {
      QPushButton* card = dialog.cards().CardWidget(i);
      // Each card's third ancestor must be a scroll area, so the cards sit in the scrolled
      // content.
      EXPECT_NE(qobject_cast<QScrollArea*>(card->parentWidget()->parentWidget()->parentWidget()), nullptr);
      names << card->accessibleName();
    }
    // Clicking card 1 selects the 7b model; confirm then ends DoModal with kResultOk, and chosen()
    // must return that model.
    dialog.cards().CardWidget(1)->click();
    dialog.dialog().findChild<QPushButton*>("btn_confirm")->click();
    return true;
  });
  EXPECT_EQ(dialog.DoModal(nullptr), kResultOk);
  EXPECT_EQ(names, (QStringList{"DeepSeek-R1 deepseek-r1:1.5b", "DeepSeek-R1 deepseek-r1:7b"}));
  EXPECT_EQ(dialog.chosen().ollama_model_name, "deepseek-r1:7b");
  // The chip for the recommended tag is placed in the container named wnd_tags1.
  EXPECT_EQ(dialog.dialog().findChild<QWidget*>("filter_chip:推荐")->parentWidget()->objectName(),
            "wnd_tags1");
}

TEST(SelectModelDlg, ClosingWhileTheCatalogueLoadsDoesNotWaitForIt) {
  testing::EnsureApplication();
  ClearPendingQuit();
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> release{false};
  // The fetch blocks until `release`, checking stop every 5 ms; on a stop it records that and
  // returns no catalogue.
  auto fetch = [&](const present::StopRequested& stop) -> std::optional<std::vector<ModelInfo>> {
    while (!release) {
      if (stop()) {
        saw_stop = true;
        return std::nullopt;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::vector<ModelInfo>{};
  };
  SelectModelDlg dialog(SelectServices(fetch));
  Every10MsUntil(&dialog.dialog(), [&] {
    if (!dialog.dialog().isVisible()) return false;
    dialog.dialog().done(kResultClose);  // the close button is disabled while loading
    return true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialog.DoModal(nullptr), kResultClose);
  auto closing = std::chrono::steady_clock::now() - start;
  // By the time DoModal returns, the fetch must already have been asked to stop.
  EXPECT_TRUE(saw_stop);
  std::printf("open + close while loading: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()));
  // Released last, so the fetch's loop can end even if stop was never asked.
  release = true;
}

// State shared between the test and the dialog's service calls on other threads; the mutex guards
// both containers.
struct FakeOllama {
  std::mutex mutex;
  std::set<std::string> listed;
  std::vector<std::string> removed;
};

present::DownloadModelServices DownloadServices(FakeOllama& ollama, std::vector<ModelInfo> models) {
  present::DownloadModelServices services;
  services.fetch = [models](const present::StopRequested&) { return models; };
  services.list_models = [&ollama] {
    std::lock_guard lock(ollama.mutex);
    return std::vector<std::string>(ollama.listed.begin(), ollama.listed.end());
  };
  services.is_model_listed = [&ollama](const std::string& name) {
    std::lock_guard lock(ollama.mutex);
    return ollama.listed.count(name) > 0;
  };
  services.start_ollama = [] { return true; };
  services.models_folder = [] { return std::string("/models"); };
  // The fake download reports 100 once; if progress answers false the model is not listed,
  // otherwise it joins the listed set.
  services.download = [&ollama](const std::string&, const ModelInfo& model, const ModelProgress& progress) {
    if (!progress(100, 0, 0, 0)) return;
    std::lock_guard lock(ollama.mutex);
    ollama.listed.insert(model.ollama_model_name);
  };
  // Removal records the name in order and unlists it.
  services.remove_model = [&ollama](const std::string& name) {
    std::lock_guard lock(ollama.mutex);
    ollama.removed.push_back(name);
    ollama.listed.erase(name);
  };
  services.report = [](const ReportParams&) {};
  services.hardware = [] { return HardwareProfile{}; };
  services.listed_pause = 1ms;
  return services;
}

TEST(DownloadModelDlg, DownloadSelectAndDeleteFromTheKeyboardMenu) {
  testing::EnsureApplication();
  ClearPendingQuit();
  FakeOllama ollama;
  ollama.listed = {"deepseek-r1:1.5b"};
  // Only 1.5b is listed and it is chosen, so card 0 starts as selected and card 1 offers a
  // download.
  DownloadModelDlg dialog(DownloadServices(ollama, {Model("deepseek-r1:1.5b"), Model("deepseek-r1:7b")}));
  dialog.SetChosen(Model("deepseek-r1:1.5b"));
  // The phases advance one step per tick, each waiting on the UI state the previous step caused.
  enum { kLoad, kDownloading, kDownloaded, kMenu, kDone } phase = kLoad;
  auto button = [&](size_t card, const char* name) {
    return dialog.cards().CardWidget(card)->findChild<QPushButton*>(name);
  };
  Every10MsUntil(&dialog.dialog(), [&] {
    if (!dialog.dialog().isVisible()) return false;
    switch (phase) {
      case kLoad:
        if (dialog.cards().shown() < 2) return false;
        EXPECT_EQ(button(0, "btn_select")->text(), "已选中");
        EXPECT_EQ(button(1, "btn_download")->text(), "下载");
        button(1, "btn_download")->click();
        phase = kDownloading;
        return false;
      case kDownloading:
        // Card 1's select button appears once its download has finished and the model is listed.
        if (!button(1, "btn_select")->isVisible()) return false;
        EXPECT_EQ(button(1, "btn_select")->text(), "选中");
        button(1, "btn_select")->click();
        EXPECT_EQ(button(1, "btn_select")->text(), "已选中");
        phase = kDownloaded;
        return false;
      case kDownloaded:
        // The menu button gets focus so Space opens the menu from the keyboard.
        button(0, "btn_item_menu")->setFocus();
        phase = kMenu;
        // The menu runs its own loop: answer it from a timer.
        QTimer::singleShot(50, [&] {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          EXPECT_NE(menu, nullptr);
          if (!menu) return;
          // The menu's active action must already be delete, so Return alone triggers it.
          EXPECT_EQ(menu->activeAction()->text(), "删除模型");
          QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(button(0, "btn_item_menu"), Qt::Key_Space);
        return false;
      case kMenu:
        // Card 0 offering a download again shows the deletion took effect in the dialog.
        if (!button(0, "btn_download")->isVisible()) return false;
        phase = kDone;
        dialog.dialog().findChild<QPushButton*>("btn_close")->click();
        return true;
      case kDone:
        return true;
    }
    return true;
  });
  EXPECT_EQ(dialog.DoModal(nullptr), kResultClose);
  EXPECT_EQ(phase, kDone);
  // The 7b model stays chosen from the select click in the downloading phase.
  EXPECT_EQ(dialog.chosen().ollama_model_name, "deepseek-r1:7b");
  dialog.OnDestroy();
  // The removal finishes on its own thread, after the dialog has closed.
  auto removed = [&ollama] {
    std::lock_guard lock(ollama.mutex);
    return ollama.removed;
  };
  // Polls for up to 500 × 10 ms for the removal to be recorded.
  for (int i = 0; i < 500 && removed().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(removed(), std::vector<std::string>{"deepseek-r1:1.5b"});
}

}  // namespace
}  // namespace vantrel::ui
