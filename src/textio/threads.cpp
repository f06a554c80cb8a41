#include "textio/threads.h"

#include <thread>
#include <utility>

namespace vantrel {

void parkedthreads::start(std::vector<std::function<void()>> jobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& job : jobs) jobs_.push_back(std::move(job));
  while (idle_ < jobs_.size()) {
    std::thread([this] { serve(); }).detach();
    ++idle_;
  }
  waiting_.notify_all();
}

void parkedthreads::run(std::vector<std::function<void()>> jobs) {
  std::mutex m;
  std::condition_variable done;
  std::size_t left = jobs.size();
  for (auto& job : jobs) {
    job = [&, run = std::move(job)] {
      run();
      std::lock_guard<std::mutex> hold(m);
      if (--left == 0) done.notify_all();
    };
  }
  start(std::move(jobs));
  std::unique_lock<std::mutex> hold(m);
  done.wait(hold, [&] { return left == 0; });
}

void parkedthreads::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    waiting_.wait(lock, [&] { return !jobs_.empty(); });
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    lock.lock();
    ++idle_;
  }
}

parkedthreads& threadpool() {
  static auto* pool = new parkedthreads;
  return *pool;
}

}  // namespace vantrel
