/*
 * Tests the task scheduler. Each submitted body runs on its own worker thread and receives a
 * shared Context, through which it can poll for cancellation or sleep until cancelled. Submit
 * returns a generated id, while SubmitNamed uses the caller's name and refuses it while a task of
 * that name runs. Wait and Cancel look tasks up by id and report through a Result with a code and
 * message; Wait rethrows a body's exception. Destroying the scheduler cancels running bodies and
 * joins every worker.
 */
#include "app/task_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace task_scheduler {
namespace {

using namespace std::chrono_literals;

// Polls `condition` for up to five seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  // 500 tries ten milliseconds apart give about five seconds, followed by one last check.
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(TaskSchedulerTest, NamedTaskIsRefusedWhileRunningAndAcceptedAfter) {
  Scheduler scheduler;
  std::atomic<bool> release{false};
  auto body = [&](std::shared_ptr<Context>) {
    while (!release) std::this_thread::sleep_for(1ms);
    return 7;
  };
  EXPECT_EQ(scheduler.SubmitNamed("download", body).code, 0);
  Result refused = scheduler.SubmitNamed("download", body);
  // A running task's name is refused with code 1 and kIdExists. Once Wait has seen it finish, the
  // name is free again and a resubmission succeeds with kNoneError.
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.message, kIdExists);
  release = true;
  EXPECT_EQ(scheduler.Wait("download").code, 0);
  EXPECT_EQ(scheduler.SubmitNamed("download", [](std::shared_ptr<Context>) { return 0; }).message,
            kNoneError);
  scheduler.Wait("download");
}

TEST(TaskSchedulerTest, UnknownIdentifiersAnswerIdNotExists) {
  Scheduler scheduler;
  // Unknown ids give code 2 and kIdNotExists from both Cancel and Wait.
  EXPECT_EQ(scheduler.Cancel("nope").code, 2);
  EXPECT_EQ(scheduler.Wait("nope").message, kIdNotExists);
}

TEST(TaskSchedulerTest, CancelWakesASleepingBodyAtOnce) {
  Scheduler scheduler;
  std::atomic<bool> woke_early{false};
  Result submitted = scheduler.Submit([&](std::shared_ptr<Context> context) {
    // Sleep returns false when a cancel cuts it short, so woke_early records an early wake.
    woke_early = !context->Sleep(60s);
    return 0;
  });
  // The generated id is 36 characters long.
  ASSERT_EQ(submitted.id.size(), 36u);
  ASSERT_TRUE(Eventually([&] { return scheduler.ActiveWorkers() == 1; }));
  // Waits until the worker runs, plus a margin, so the cancel most likely reaches the body while
  // it is inside Sleep.
  std::this_thread::sleep_for(20ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(scheduler.Cancel(submitted.id).code, 0);
  scheduler.Wait(submitted.id);
  EXPECT_TRUE(woke_early);
  // Finishing far below the 60-second sleep shows Cancel woke it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(TaskSchedulerTest, AThrowingBodyIsRethrownByWaitOnce) {
  Scheduler scheduler;
  scheduler.SubmitNamed("boom",
                        [](std::shared_ptr<Context>) -> int32_t { throw std::runtime_error("body failed"); });
  try {
    scheduler.Wait("boom");
    FAIL() << "Wait must rethrow";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "body failed");
  }
  // The exception is delivered only once: a second Wait on the same id succeeds with code 0
  // instead of reporting an unknown id.
  EXPECT_EQ(scheduler.Wait("boom").code, 0);
}

TEST(TaskSchedulerTest, EachSubmissionStartsAWorkerAndNoneRemainAfterDraining) {
  Scheduler scheduler;
  std::atomic<int> ran{0};
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(scheduler
                      .Submit([&](std::shared_ptr<Context> context) {
                        // Inside a body, Context::Current is the context the body was given.
                        EXPECT_EQ(Context::Current(), context.get());
                        return ++ran;
                      })
                      .id);
  // Ten submissions start ten workers, with no pooling.
  EXPECT_EQ(scheduler.WorkersStarted(), 10u);
  for (const auto& id : ids) scheduler.Wait(id);
  EXPECT_EQ(ran, 10);
  EXPECT_TRUE(Eventually([&] { return scheduler.ActiveWorkers() == 0; }));
  // On the test thread, outside any body, Context::Current is null.
  EXPECT_EQ(Context::Current(), nullptr);
}

TEST(TaskSchedulerTest, DestructionCancelsPollingBodiesAndJoinsEveryWorker) {
  std::atomic<int> started{0}, finished{0};
  {
    Scheduler scheduler;
    for (int i = 0; i < 4; ++i)
      scheduler.Submit([&](std::shared_ptr<Context> context) {
        ++started;
        while (!context->cancel_requested()) std::this_thread::sleep_for(1ms);
        ++finished;
        return 0;
      });
    ASSERT_TRUE(Eventually([&] { return started == 4; }));
  }
  // Leaving the scope destroyed the scheduler, which cancelled all four polling bodies and waited
  // for them, so every one finished.
  EXPECT_EQ(finished, 4);
}

TEST(TaskSchedulerTest, CreateSubmitDestroyManyTimes) {
  // Repeats creation and destruction with tasks still running, cancelling the named one on odd
  // rounds.
  for (int round = 0; round < 200; ++round) {
    Scheduler scheduler;
    scheduler.Submit([](std::shared_ptr<Context> context) { return context->Sleep(5ms) ? 1 : 0; });
    scheduler.SubmitNamed("x", [](std::shared_ptr<Context>) { return 0; });
    if (round % 2) scheduler.Cancel("x");
  }
}

}  // namespace
}  // namespace task_scheduler
