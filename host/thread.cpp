#include "host/thread.h"

namespace ps::host {
namespace {
thread_local TThread* tCurrent = nullptr;
}

TThread::~TThread() {
  if (thread_.joinable()) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      Resume();
      thread_.join();
    }
  }
}

void TThread::Start() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  tCurrent = this;
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  tCurrent = nullptr;
  {
    std::lock_guard lock(mutex_);
    fatal_ = fatal;
    finished_ = true;
  }
  cv_.notify_all();
}

void TThread::Suspend() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TThread::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  cv_.notify_all();
}

bool TThread::Suspended() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void TThread::WaitFor() {
  if (!started_) return;
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return finished_.load(); });
}

void TThread::WaitUntilParked() {
  if (!started_) return;
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return parked_ || finished_.load(); });
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(mutex_);
  return fatal_;
}

void TThread::WaitWhilePaused() {
  std::unique_lock lock(mutex_);
  if (!paused_) return;
  parked_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return !paused_; });
  parked_ = false;
}

void TThread::SafePoint() {
  if (tCurrent != nullptr) tCurrent->WaitWhilePaused();
}

TThread* TThread::Current() { return tCurrent; }

}  // namespace ps::host
