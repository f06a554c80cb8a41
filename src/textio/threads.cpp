#include "textio/threads.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "textio/platform.h"

namespace vantrel {

namespace {

// glibc gives each new thread an arena of its own, up to eight per
// processor, and each takes 64 MiB of address space: a dozen threads would
// need 800 MiB more than one thread does, which a limit on the address
// space (ulimit -v) counts in full. A few arenas serve the pool as well.
void fewarenas() {
#if defined(__GLIBC__)
  static const bool once = [] {
    mallopt(M_ARENA_MAX, 4);
    return true;
  }();
  (void)once;
#endif
}

}  // namespace

void parkedthreads::start(std::vector<std::function<void()>> jobs) {
  fewarenas();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& job : jobs) jobs_.push_back(std::move(job));
  while (idle_ < jobs_.size()) {
    std::thread([this] { serve(); }).detach();
    ++idle_;
  }
  waiting_.notify_all();
}

bool parkedthreads::reserve(std::size_t count) {
  fewarenas();
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    while (idle_ < jobs_.size() + count) {
      std::thread([this] { serve(); }).detach();
      ++idle_;
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void parkedthreads::run(std::vector<std::function<void()>> jobs) {
  if (!reserve(jobs.size())) {
    for (auto& job : jobs) job();
    return;
  }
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

std::size_t usablecores() {
  std::size_t count = platform::usableprocessors();
  if (count == 0) count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

namespace {

// Lock-free, so that a signal handler may use them.
std::atomic<int> interrupts{0};
std::atomic<int> interruptedwith{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool takeinterrupt(int status) {
  int expected = 0;
  interruptedwith.compare_exchange_strong(expected, status);
  return interrupts.fetch_add(1) >= 1;
}

void forgetinterrupts() {
  interrupts = 0;
  interruptedwith = 0;
}

void catchinterrupts() { platform::catchinterrupts(takeinterrupt); }

bool interrupted() { return interrupts.load(std::memory_order_relaxed) > 0; }

int interruptstatus() { return interruptedwith.load(); }

parkedthreads& threadpool() {
  static auto* pool = new parkedthreads;
  return *pool;
}

}  // namespace vantrel
