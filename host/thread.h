#pragma once
// A worker thread in the manner of the VCL's TThread: created not started, started once,
// asked to stop (the body looks at Terminated()), paused and resumed at safe points.
// A safe point is a call of SafePoint() on the worker's own thread; the form model's
// controls call it on every access, and the body calls it before each unit of work.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace ps::host {

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Joins the thread: a started worker must have ended (or be ending) by then.
  virtual ~TThread();

  // Starts the thread body; a second call does nothing.
  void Start();
  // Raises the stop request; not waited for.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Pause: the worker stops at its next safe point until Resume.
  void Suspend();
  void Resume();
  bool Suspended() const;

  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  // Blocks until the thread body has returned (returns at once if never started).
  void WaitFor();
  // Blocks until the worker waits at a safe point after Suspend(), or has ended (returns
  // at once if never started). Lets the caller know that the worker holds still.
  void WaitUntilParked();
  // An exception that escaped Execute(), caught so that it cannot end the program.
  std::exception_ptr FatalException() const;

  // Called by code that may run on a worker thread: when the calling thread is a worker
  // that has been asked to pause, blocks until it is resumed. Does nothing elsewhere.
  static void SafePoint();
  // The worker whose body runs on the calling thread, or nullptr.
  static TThread* Current();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();
  void WaitWhilePaused();

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool paused_ = false;
  bool parked_ = false;  // the worker waits at a safe point
  std::exception_ptr fatal_;
};

}  // namespace ps::host
