#pragma once
// What a page presenter needs of the main window beyond its named controls: item
// lists of combo boxes, the window's timers, the page switch, message dialogs, web
// pages, and a worker to run its tasks on. The Qt main window implements it; tests
// record the calls.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "present/web_pages.h"

namespace vantrel::present {

inline constexpr std::string_view kPageDownload = "page_download";
inline constexpr std::string_view kPageLaunch = "page_launch";

struct Notice {
  std::string title;
  std::string button;
  int width = 300;
  int height = 184;
  std::string text;
  bool operator==(const Notice&) const = default;
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Replaces the combo box's items and selects `selected` (-1: none).
  virtual void SetItems(std::string_view combo, const std::vector<std::string>& items, int selected) = 0;
  // Starts (or restarts) the main window's timer `id` with the interval; KillTimer stops it.
  virtual void SetTimer(int id, int interval_ms) = 0;
  virtual void KillTimer(int id) = 0;
  // Makes the page current in "tabctrl_main"; the page's activation follows.
  virtual void ShowPage(std::string_view page) = 0;
  // A message dialog, modal over the main window (UI thread).
  virtual void ShowNotice(const Notice& notice) = 0;
  // Opens the page in the browser; a page whose key has no address shows a short
  // message instead.
  virtual void OpenPage(const WebPage& page) = 0;
  // Runs the task on a worker of the window's scheduler. The task's operations
  // answer "cancelled" once the window goes.
  virtual void Submit(std::function<void()> task) = 0;
};

}  // namespace vantrel::present
