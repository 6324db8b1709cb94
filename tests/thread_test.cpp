/*
 * Tests how TThread pauses a worker: the worker's body calls SafePoint, and Suspend makes it stop
 * at the next such point until Resume. Each test runs Start, Suspend, WaitUntilParked, Terminate,
 * Resume and WaitFor in a set order from the test thread. It then checks counters that the body
 * raises through shared atomics. Worker runs a lambda as the thread's body and exposes Terminated
 * so bodies can loop until stopped.
 */
#include "host/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>

#include "app/controls.h"

namespace ps::host {
namespace {

class Worker final : public TThread {
 public:
  explicit Worker(std::function<void(Worker&)> body) : body_(std::move(body)) {}
  // Resume comes before WaitFor because a worker left suspended stays parked, and stopping it
  // alone does not wake it.
  ~Worker() override {
    Resume();
    WaitFor();
  }
  using TThread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(Worker&)> body_;
};

TEST(Thread, CreatedNotStartedAndPausedBeforeItsFirstStep) {
  std::atomic<int> steps{0};
  Worker w([&](Worker&) {
    for (int i = 0; i < 5; ++i) {
      TThread::SafePoint();
      ++steps;
    }
  });
  EXPECT_FALSE(w.Started());
  // Suspending before Start makes the worker park at its first SafePoint, so steps is still 0 when
  // it parks.
  w.Suspend();
  w.Start();
  w.WaitUntilParked();
  EXPECT_EQ(steps.load(), 0);
  EXPECT_FALSE(w.Finished());
  w.Resume();
  w.WaitFor();
  EXPECT_EQ(steps.load(), 5);
  EXPECT_TRUE(w.Finished());
}

TEST(Thread, PausedWorkerHoldsStillUntilResumedAndThenStops) {
  std::atomic<int> steps{0};
  std::promise<void> busy;
  Worker w([&](Worker& self) {
    while (!self.Terminated()) {
      TThread::SafePoint();
      if (++steps == 100) busy.set_value();
    }
  });
  w.Start();
  busy.get_future().wait();
  w.Suspend();
  w.WaitUntilParked();
  const int parkedAt = steps.load();
  w.Terminate();  // a stop request alone does not wake a paused worker
  EXPECT_EQ(steps.load(), parkedAt);
  EXPECT_TRUE(w.Suspended());
  EXPECT_FALSE(w.Finished());
  w.Resume();
  w.WaitFor();
  EXPECT_TRUE(w.Finished());
  // After Resume, the parked step finishes its increment, and the loop then sees Terminated, so at
  // most one more step runs.
  EXPECT_LE(steps.load(), parkedAt + 1);
}

// Every access of the worker to a control is a safe point; the window's own thread never
// waits there.
TEST(Thread, ControlsAreSafePointsOnlyForTheWorker) {
  app::ChangeCounter changes;
  app::TEdit edit(changes);
  std::atomic<int> reads{0};
  std::promise<void> started;
  Worker w([&](Worker& self) {
    started.set_value();
    while (!self.Terminated()) {
      (void)edit.Text();
      ++reads;
    }
  });
  w.Start();
  started.get_future().wait();
  w.Suspend();
  w.WaitUntilParked();
  const int parkedAt = reads.load();
  edit.SetText("from the window");  // does not block while the worker is paused
  EXPECT_EQ(edit.Text(), "from the window");
  EXPECT_EQ(reads.load(), parkedAt);
  w.Terminate();
  w.Resume();
  w.WaitFor();
}

TEST(Thread, AnExceptionThatEscapesTheBodyIsKept) {
  Worker w([](Worker&) { throw std::runtime_error("boom"); });
  w.Start();
  w.WaitFor();
  // The body's exception ends the thread and is kept in FatalException so it can be rethrown.
  ASSERT_TRUE(w.FatalException());
  EXPECT_THROW(std::rethrow_exception(w.FatalException()), std::runtime_error);
  Worker never([](Worker&) {});
  never.WaitFor();  // returns at once: never started
  never.WaitUntilParked();
  EXPECT_FALSE(never.Finished());
}

}  // namespace
}  // namespace ps::host
