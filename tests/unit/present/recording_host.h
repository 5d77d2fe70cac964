#pragma once
// A PageHost and ModelDialogs that remember what the pages asked of the window; tasks
// run at once on the calling thread (with defer_tasks: when RunQueued says), dialogs
// answer with prepared choices.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_system.h"
#include "present/model_dialogs.h"
#include "present/page_host.h"

namespace vantrel::testing {

struct RecordingHost : present::PageHost, present::ModelDialogs {
  std::map<std::string, std::vector<std::string>, std::less<>> items;
  std::map<std::string, int, std::less<>> selected;
  std::map<int, int> timers;  // running timers: id → interval
  std::vector<std::string> pages;
  std::vector<present::Notice> notices;
  std::vector<std::string> addresses;
  int tasks = 0;
  bool defer_tasks = false;
  std::deque<std::function<void()>> queued;

  std::optional<ModelInfo> select_answer;
  std::vector<ModelInfo> select_presets;
  ModelInfo download_answer;
  std::vector<ModelInfo> download_presets;

  void SetItems(std::string_view combo, const std::vector<std::string>& list, int index) override {
    items[std::string(combo)] = list;
    selected[std::string(combo)] = index;
  }
  void SetTimer(int id, int interval_ms) override { timers[id] = interval_ms; }
  void KillTimer(int id) override { timers.erase(id); }
  void ShowPage(std::string_view page) override { pages.emplace_back(page); }
  void ShowNotice(const present::Notice& notice) override { notices.push_back(notice); }
  void OpenPage(const present::WebPage& page) override { addresses.push_back(present::WebPageName(page)); }
  void Submit(std::function<void()> task) override {
    ++tasks;
    if (defer_tasks)
      queued.push_back(std::move(task));
    else
      task();
  }
  // Runs the tasks kept back while `defer_tasks` was set, as a worker would later.
  void RunQueued() {
    while (!queued.empty()) {
      auto task = std::move(queued.front());
      queued.pop_front();
      task();
    }
  }
  std::optional<ModelInfo> SelectModel(const ModelInfo& preset) override {
    select_presets.push_back(preset);
    return select_answer;
  }
  ModelInfo DownloadModels(const ModelInfo& chosen) override {
    download_presets.push_back(chosen);
    return download_answer;
  }
};

inline ModelInfo CatalogueModel(std::string ollama, std::string display, uint64_t size,
                                bool embedding = false) {
  return Model(std::move(ollama), std::move(display), size, embedding);
}

}  // namespace vantrel::testing
