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
  // Makes threads until count of them wait for jobs; false when the system
  // gives no more (those made stay). Safe for concurrent use.
  bool reserve(std::size_t count);
  // Starts each job on a thread of its own, making threads as needed.
  void start(std::vector<std::function<void()>> jobs);
  // The same, and returns once these jobs are done. Where not enough threads
  // can be made, the jobs run one after another on the calling thread.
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

// How many threads may run at once with a gain: the processors this process
// may use (affinity mask, cgroup CPU quota), else the machine's count; at
// least 1.
std::size_t usablecores();

// Interrupts (Ctrl-C, SIGINT, SIGTERM, SIGHUP, the console closing). Once
// caught, the first one only marks the run as interrupted: the run finishes
// the pages it is writing and starts nothing more. A second one ends the
// process at once with the interrupt's status.
void catchinterrupts();
// Whether an interrupt has come. Safe on every thread and in a handler.
bool interrupted();
// The exit status for the interrupt that came (130 for SIGINT; on Windows
// STATUS_CONTROL_C_EXIT).
int interruptstatus();
// What a handler does with one interrupt of that status: true when the
// process must end at once (it is the second). Tests call it directly.
bool takeinterrupt(int status);
// Forgets the interrupts taken (tests only).
void forgetinterrupts();

}  // namespace vantrel
