// The hand-off of worker calls to the UI thread: calls run there, in order, while their
// callers wait; a destroyed target or a caller that gives up releases the caller and
// the call never runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "ui/qt/qt_ui_thread.h"
#include "ui_test_support.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

// Runs the UI thread's events until `done` is ready (at most five seconds).
template <typename T>
T ServeUntil(std::future<T>& done) {
  for (int i = 0; i < 500 && done.wait_for(0ms) != std::future_status::ready; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(done.wait_for(0ms), std::future_status::ready);
  return done.get();
}

TEST(UiHandOff, CallsRunOnTheUiThreadInTheOrderTheyCame) {
  testing::EnsureApplication();
  QObject target;
  const auto ui_thread = std::this_thread::get_id();
  std::vector<int> order;  // touched on the UI thread only
  auto worker = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) PostToUiThread(&target, [&order, i] { order.push_back(i); });
    return RunOnUiThread(&target, [&] {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      order.push_back(3);
    });
  });
  EXPECT_TRUE(ServeUntil(worker));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(UiHandOff, ADestroyedTargetReleasesItsCallerAndDropsTheCall) {
  testing::EnsureApplication();
  auto* target = new QObject;
  std::atomic<bool> ran = false;
  std::atomic<bool> posted_ran = false;
  auto caller = std::async(std::launch::async, [&] {
    PostToUiThread(target, [&] { posted_ran = true; });
    return RunOnUiThread(target, [&] { ran = true; });
  });
  // The UI thread is busy elsewhere while the call waits; then the target goes, and
  // the caller goes on before the UI thread looks at its queue again.
  std::this_thread::sleep_for(100ms);
  delete target;
  EXPECT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(caller.get());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(posted_ran);
}

TEST(UiHandOff, ACallerThatGivesUpBeforeItsTurnIsReleasedAndTheCallNeverRuns) {
  testing::EnsureApplication();
  QObject target;
  std::atomic<bool> give_up = false;
  std::atomic<bool> ran = false;
  auto caller = std::async(std::launch::async, [&] {
    return RunOnUiThread(
        &target, [&] { ran = true; }, [&] { return give_up.load(); });
  });
  std::this_thread::sleep_for(100ms);
  give_up = true;
  // The UI thread does not serve the queue until the caller has gone.
  EXPECT_EQ(caller.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(caller.get());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vantrel::ui
