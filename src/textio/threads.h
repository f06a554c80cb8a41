// Threads that stay for the whole process and take one job after another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace vantrel {

// They are never ended: a thread that ends runs the destructors of its
// thread-local state, which the mingw runtime does not survive, and the
// process ends with _Exit, which takes the waiting threads with it.
class parkedthreads {
 public:
  // Starts each job on a thread of its own, making threads as needed.
  void start(std::vector<std::function<void()>> jobs);
  // The same, and returns once these jobs are done.
  void run(std::vector<std::function<void()>> jobs);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;  // threads waiting for a job, or about to
};

// The process's one set of parked threads; never destroyed, since its
// threads wait on it until the process ends.
parkedthreads& threadpool();

}  // namespace vantrel
