// The ordered parallel build. A statement goes through these stages:
//
//   waiting --take--> rendering --> rendered --hand on--> writing --> finished
//                         ^             |   \--no page (abandoned)--^
//                         |             +--memory ran out--> retry
//                         +--the printer renders it again alone--'
//
// and a rendered statement with a fatal error stays rendered (fatalat_).
// Three prefixes move forward over the statements, finishedprefix_ <=
// renderedprefix_ <= nexttake_: all before renderedprefix_ are writing or
// finished, all before finishedprefix_ finished. The printer walks behind
// them (printat_) and prints each statement's console text once it is
// finished. The predicates keep these invariants:
//   cantake     at most window statements under way (nexttake_ <
//               finishedprefix_ + window); none taken after a fatal error or
//               an interrupt, while a statement runs again alone, while the
//               first unrendered one waits to, or while one that runs alone
//               is under way; one that runs alone is taken only once all
//               before it are finished; beyond the memory budget only the
//               first statement not yet rendered.
//   canwrite    a page is waiting and no write runs alone or waits to.
//               Writes of one name follow each other in the statements'
//               order (writemap::before); a write that found a shortage is
//               done again alone once every earlier one is finished.
//   mayprint    the printer's statement is finished, fatal, or waits to run
//               again and may: all before it finished, no worker rendering.
//   printerdue  a wake-up of the printer is worth its cost (a batch of
//               finished statements, or anything it must act on).
// Workers render (work), writers write (writepages) and the calling thread
// prints (run); each kind waits on its own condition, and changed() wakes
// those a change may concern. A read waits (orderedreads) only for writes of
// earlier statements, so the earliest unfinished statement never waits for a
// read and the build always moves.
#include "driver/schedule.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "driver/orderedreads.h"
#include "driver/orderkey.h"
#include "driver/writemap.h"
#include "textio/console.h"
#include "textio/error.h"
#include "textio/files.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/process.h"
#include "textio/threads.h"

namespace vantrel {

namespace {

constexpr std::size_t none = writemap::none;

// Thrown into a worker that waits for a write that will never come (the run
// ends at a fatal error): it unwinds the statement, which counts for nothing.
struct buildcancelled {};

// A whole number from the environment, nothing when unset or not a number.
std::optional<std::size_t> environmentnumber(const char* name) {
  const char* text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread
  if (!text || !*text) return {};
  std::size_t n = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return {};
    n = n * 10 + static_cast<std::size_t>(*c - '0');
    if (n > 4096) return 4096;
  }
  return n;
}

// Every statement on the calling thread, one after another: the program's
// steps in their plainest order (a traced run that counts system calls).
// After an interrupt nothing more starts: no statement, and no page write.
void buildonebyone(const std::vector<buildrec>& statements, const buildsteps& steps) {
  for (const buildrec& statement : statements) {
    if (interrupted()) return;
    renderedpage rendered = steps.render(0, statement);
    if (rendered.page && !interrupted()) steps.write(statement, *rendered.page);
  }
}

// Errors of a write that another write beside it may have caused: the disk
// or the system ran out of room. Such a write is done again alone.
bool sharedshortage(int number) {
  return number == errnum::diskfull || number == errnum::toomanyopenfiles ||
         number == errnum::systemmemory || number == errnum::outofmemory;
}

// A statement that has to run alone: its name is a pattern or a device,
// which no key can pin down.
bool runsalone(const std::string& output) {
  return haswildcards(output, fs().names()) || isdevicename(output) || isreservedname(output);
}

// Sets the reads and the console text of this thread to statement k for as
// long as it lives.
class onstatement {
 public:
  onstatement(readorder& build, std::size_t k, std::string& console) : reads_(build, k) {
    setconsolecapture(&console);
  }
  ~onstatement() { setconsolecapture(nullptr); }
  onstatement(const onstatement&) = delete;
  onstatement& operator=(const onstatement&) = delete;

 private:
  readingfor reads_;
};

class orderedbuild final : public readorder {
 public:
  orderedbuild(const std::vector<buildrec>& statements, const buildsteps& steps, poolsize size)
      : statements_(statements),
        steps_(steps),
        size_(size),
        map_(statements),
        runs_(statements.size()) {
    for (std::size_t k = 0; k < runs_.size(); ++k) runs_[k].alone = runsalone(statements[k].output);
  }

  // Runs every statement; raises the fatal error of the first statement
  // that has one, after printing everything before it.
  void run();

  // The reads of statement k (orderedreads): a read of a name waits for the
  // last earlier write of it, a read by pattern for every earlier write, and
  // the bytes read count as in flight, twice (the text and the page built
  // from it), waiting while they exceed the budget.
  void awaitwrite(std::size_t k, const std::string& name) override;
  void awaitallwrites(std::size_t k) override;
  void countread(std::size_t k, std::size_t bytes) override;

 private:
  enum class stage : unsigned char { waiting, rendering, rendered, retry, writing, finished };
  struct statement {
    stage at = stage::waiting;
    bool alone = false;
    bool retried = false;
    bool outofmemory = false;
    bool fatal = false;
    bool badalloc = false;  // the fatal error is memory exhaustion
    std::optional<vantrelerror> error;
    std::optional<std::string> page;
    std::string console;
    std::size_t held = 0;  // its share of the bytes in flight
  };

  // The bytes in flight (the texts that statements being rendered have read,
  // twice, for the page each builds from them, and the rendered pages not yet
  // written) are held within twice the largest page so far plus a margin:
  // beyond it, only the first statement not yet rendered goes on, as it
  // would one statement after another.
  static constexpr std::size_t budgetmargin = std::size_t{256} << 20;
  bool withinbudget() const { return inflight_ <= 2 * largest_ + budgetmargin; }
  void hold(statement& s, std::size_t bytes) {
    inflight_ += bytes;
    s.held += bytes;
  }
  void release(statement& s) {
    inflight_ -= s.held;
    s.held = 0;
  }

  void work(std::size_t worker);
  void writepages();
  int writeone(std::size_t k);
  bool cantake() const;
  bool printerdue() const;
  // Measured (site 10000, two cores): 1.10 s CPU, 5300 switches; woken per statement 1.25 s, 11200.
  static constexpr std::size_t printbatch = 16;
  // Measured (site 10000, all cores): 0.310 s, 10000 switches; woken per free place 0.335 s, 19600.
  static constexpr std::size_t wakebatch = 4;
  // Whether the statement the printer is at may be printed or run again.
  bool mayprint() const {
    if (printat_ >= runs_.size()) return true;
    const statement& s = runs_[printat_];
    return s.at == stage::finished || fatalat_ == printat_ ||
           (s.at == stage::retry && finishedprefix_ == printat_ && running_ == 0);
  }
  // Whether every page of the run has gone to a writer.
  bool allhandedout() const {
    return renderedprefix_ >= runs_.size() && writenext_ >= writequeue_.size();
  }
  // Whether a writer may take the next page.
  bool canwrite() const {
    return writenext_ < writequeue_.size() && retrywaiting_ == 0 && !writingalone_;
  }
  bool render(std::size_t k, std::size_t worker);
  // Whether an interrupt came; halted_ once the printer has seen it.
  bool halted() const { return halted_ || interrupted(); }
  bool halting() const { return !halted_ && interrupted(); }
  static constexpr std::chrono::milliseconds interruptlook{100};
  // What a statement holds once rendered: its page alone.
  void settle(statement& s) {
    release(s);
    if (!s.page) return;
    largest_ = std::max(largest_, s.page->size());
    hold(s, s.page->size());
  }
  void startthreads();
  bool awaitoutcome(std::unique_lock<std::mutex>& lock, std::size_t k);
  void renderalone(std::unique_lock<std::mutex>& lock, std::size_t k);
  void awaitprintable(std::unique_lock<std::mutex>& lock);
  void print(std::unique_lock<std::mutex>& lock, statement& s);
  // Runs a step of statement s; an error it raises becomes the statement's
  // fatal error (memory exhaustion: badalloc).
  template <class step>
  static void guarded(statement& s, const step& run) {
    try {
      run();
    } catch (const vantrelerror& e) {
      s.fatal = true;
      s.error = e;
    } catch (const std::bad_alloc&) {
      s.fatal = true;
      s.badalloc = true;
    }
  }
  void advancerendered();
  void advancefinished();
  void waitfor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  [[noreturn]] void endwith(statement& s);
  void stop();
  void changed();

  const std::vector<buildrec>& statements_;
  const buildsteps& steps_;
  poolsize size_;
  writemap map_;
  std::vector<statement> runs_;
  std::size_t jobs_ = 0;  // pool jobs of this build not yet ended
  std::condition_variable ended_;

  std::mutex mutex_;
  // Each kind of thread waits on its own condition, so that a change wakes
  // only those it may concern (a dozen idle workers are not woken per page).
  std::condition_variable workers_, writers_, blockedwriters_, printer_, readers_;
  std::size_t idleworkers_ = 0;    // workers waiting to take a statement
  std::size_t idlewriters_ = 0;    // writers waiting for a page
  std::size_t blockedwrites_ = 0;  // writes waiting for earlier ones
  std::size_t readwaits_ = 0;      // reads waiting for a write
  std::size_t printat_ = 0;        // the statement the printer is at
  bool printerwaits_ = false;
  std::size_t nexttake_ = 0;        // the next statement a worker takes
  std::size_t renderedprefix_ = 0;  // all before it rendered and handed on
  std::size_t finishedprefix_ = 0;  // all before it written or given up
  std::size_t running_ = 0;         // workers rendering and not waiting
  std::size_t aloneat_ = none;      // a statement that runs alone, taken
  std::size_t fatalat_ = none;
  bool retrying_ = false;         // a statement runs again alone
  std::size_t writing_ = 0;       // pages being written
  std::size_t retrywaiting_ = 0;  // writes waiting to be done again alone
  bool writingalone_ = false;
  bool stopped_ = false;
  // An interrupt came: no statement is taken and no write started any more;
  // statements under way end without their page and print nothing.
  bool halted_ = false;
  std::vector<std::size_t> writequeue_;
  std::size_t writenext_ = 0;  // the queue's first entry not yet taken
  std::size_t inflight_ = 0;
  std::size_t largest_ = 0;  // the largest page rendered so far
};

void orderedbuild::waitfor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  if (done()) return;
  --running_;
  ++readwaits_;
  changed();
  readers_.wait(lock, [&] { return stopped_ || (done() && !retrying_); });
  --readwaits_;
  ++running_;
  if (stopped_) throw buildcancelled{};
}

void orderedbuild::awaitwrite(std::size_t k, const std::string& name) {
  std::size_t writer = map_.lastwriter(orderkey(name), k);
  if (writer == none) return;
  std::unique_lock<std::mutex> lock(mutex_);
  waitfor(lock, [&] { return runs_[writer].at == stage::finished; });
}

void orderedbuild::awaitallwrites(std::size_t k) {
  std::unique_lock<std::mutex> lock(mutex_);
  waitfor(lock, [&] { return finishedprefix_ >= k; });
}

void orderedbuild::countread(std::size_t k, std::size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  hold(runs_[k], 2 * bytes);
  waitfor(lock, [&] { return renderedprefix_ >= k || withinbudget(); });
}

bool orderedbuild::cantake() const {
  if (nexttake_ >= runs_.size() || fatalat_ != none || retrying_ || aloneat_ != none || halted())
    return false;
  if (renderedprefix_ < runs_.size() && runs_[renderedprefix_].at == stage::retry) return false;
  if (nexttake_ >= finishedprefix_ + size_.window) return false;
  if (renderedprefix_ < nexttake_ && !withinbudget()) return false;
  return !runs_[nexttake_].alone || finishedprefix_ == nexttake_;
}

void orderedbuild::work(std::size_t worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idleworkers_;
    workers_.wait(lock, [&] { return stopped_ || nexttake_ >= runs_.size() || cantake(); });
    --idleworkers_;
    if (stopped_ || nexttake_ >= runs_.size()) return;
    std::size_t k = nexttake_++;
    runs_[k].at = stage::rendering;
    if (runs_[k].alone) aloneat_ = k;
    ++running_;
    // Another may take the next one as well.
    if (idleworkers_ > 0 && cantake()) workers_.notify_one();
    lock.unlock();
    bool rendered = render(k, worker);
    // Handing this statement on and taking the next are one turn of the lock.
    lock.lock();
    --running_;
    settle(runs_[k]);
    if (rendered) {
      runs_[k].at = stage::rendered;
      advancerendered();
    }
    changed();
  }
}

// Renders statement k on the worker's state; called without the lock. False
// when the run ended meanwhile.
bool orderedbuild::render(std::size_t k, std::size_t worker) {
  statement& s = runs_[k];
  try {
    onstatement on(*this, k, s.console);
    guarded(s, [&] {
      renderedpage r = steps_.render(worker, statements_[k]);
      s.page = std::move(r.page);
      s.outofmemory = r.outofmemory;
    });
    // Memory ran out beside the other statements: it runs again alone.
    if (s.badalloc) s.outofmemory = true;
  } catch (const buildcancelled&) {
    // The run ends before this statement; nothing of it counts.
    return false;
  }
  return true;
}

// Hands the rendered statements on in order: a page to the writers, an
// abandoned statement straight to the end. Stops at a statement that must
// run again alone and at a fatal error.
void orderedbuild::advancerendered() {
  while (renderedprefix_ < runs_.size()) {
    statement& s = runs_[renderedprefix_];
    if (s.at != stage::rendered) break;
    if (s.outofmemory && !s.retried) {
      s.at = stage::retry;
      break;
    }
    if (s.fatal) {
      fatalat_ = renderedprefix_;
      break;
    }
    if (s.page) {
      s.at = stage::writing;
      writequeue_.push_back(renderedprefix_);
    } else {
      if (halted()) s.console.clear();
      s.at = stage::finished;
      release(s);
    }
    ++renderedprefix_;
  }
  advancefinished();
}

void orderedbuild::advancefinished() {
  while (finishedprefix_ < renderedprefix_ && runs_[finishedprefix_].at == stage::finished)
    ++finishedprefix_;
  if (aloneat_ != none && finishedprefix_ > aloneat_) aloneat_ = none;
}

void orderedbuild::writepages() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idlewriters_;
    writers_.wait(lock, [&] { return stopped_ || canwrite() || allhandedout(); });
    --idlewriters_;
    if (stopped_ || allhandedout()) return;
    std::size_t k = writequeue_[writenext_++];
    if (idlewriters_ > 0 && canwrite()) writers_.notify_one();
    // Writes to one name keep the order of the statements.
    const std::vector<std::size_t>& before = map_.before(k);
    ++blockedwrites_;
    blockedwriters_.wait(lock, [&] {
      return stopped_ || std::all_of(before.begin(), before.end(),
                                     [&](std::size_t i) { return runs_[i].at == stage::finished; });
    });
    if (stopped_) return;
    statement& s = runs_[k];
    if (halted()) {
      s.page.reset();
      release(s);
      s.console.clear();
      s.at = stage::finished;
      advancefinished();
      changed();
      continue;
    }
    ++writing_;
    lock.unlock();
    std::size_t mark = s.console.size();
    int failed = writeone(k);
    lock.lock();
    --writing_;
    if (sharedshortage(failed) && size_.writers > 1) {
      // As one statement after another: every earlier write done, none beside it.
      s.console.resize(mark);
      ++retrywaiting_;
      ++blockedwrites_;
      changed();
      blockedwriters_.wait(lock, [&] {
        return stopped_ || (writing_ == 0 && !writingalone_ && finishedprefix_ >= k);
      });
      --blockedwrites_;
      --retrywaiting_;
      if (stopped_) return;
      writingalone_ = true;
      lock.unlock();
      writeone(k);
      lock.lock();
      writingalone_ = false;
    }
    s.page.reset();
    release(s);
    s.at = stage::finished;
    advancefinished();
    changed();
  }
}

// Writes the page of statement k, its console text going to the statement's;
// called without the lock.
int orderedbuild::writeone(std::size_t k) {
  statement& s = runs_[k];
  int failed = 0;
  setconsolecapture(&s.console);
  guarded(s, [&] { failed = steps_.write(statements_[k], *s.page); });
  setconsolecapture(nullptr);
  return failed;
}

// Wakes whoever the last change may concern; called with the lock held.
void orderedbuild::changed() {
  if (blockedwrites_ > 0) blockedwriters_.notify_all();
  if (stopped_ || allhandedout()) {
    writers_.notify_all();
  } else if (idlewriters_ > 0 && canwrite()) {
    writers_.notify_one();
  }
  // A wake-up costs the waker a system call, mostly on the writers' way: the
  // printer is woken for a run of finished statements, and the idle workers
  // once there is room for a few (the first one woken wakes the next).
  if (printerwaits_ && mayprint() && printerdue()) printer_.notify_one();
  if (readwaits_ > 0) readers_.notify_all();
  if (stopped_) {
    workers_.notify_all();
  } else if (idleworkers_ > 0 && cantake() &&
             (nexttake_ + wakebatch <= finishedprefix_ + size_.window ||
              nexttake_ + wakebatch > runs_.size())) {
    workers_.notify_one();
  }
}

bool orderedbuild::printerdue() const {
  if (printat_ >= runs_.size() || runs_[printat_].at != stage::finished) return true;
  if (fatalat_ != none || retrying_) return true;
  if (renderedprefix_ < runs_.size() && runs_[renderedprefix_].at == stage::retry) return true;
  return finishedprefix_ >= std::min(runs_.size(), printat_ + printbatch) ||
         finishedprefix_ == renderedprefix_;
}

void orderedbuild::stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = true;
  changed();
  ended_.wait(lock, [&] { return jobs_ == 0; });
}

void orderedbuild::endwith(statement& s) {
  stop();
  if (s.badalloc) throw std::bad_alloc();
  throw *s.error;
}

void orderedbuild::run() {
  // The threads end (stop) on every way out, also when one cannot start.
  struct joiner {
    orderedbuild& build;
    ~joiner() { build.stop(); }
  } joining{*this};
  startthreads();
  std::unique_lock<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    printat_ = k;
    if (!awaitoutcome(lock, k)) break;
    print(lock, runs_[k]);
  }
}

void orderedbuild::startthreads() {
  // A job says when it has ended, so that the build may go.
  auto job = [this](std::function<void()> loop) {
    return [this, loop = std::move(loop)] {
      loop();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--jobs_ == 0) ended_.notify_all();
    };
  };
  std::vector<std::function<void()>> loops;
  for (std::size_t w = 0; w < size_.writers; ++w) loops.emplace_back(job([this] { writepages(); }));
  for (std::size_t w = 0; w < size_.workers; ++w) loops.emplace_back(job([this, w] { work(w); }));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_ = loops.size();
  }
  threadpool().start(std::move(loops));
}

// Waits until statement k is finished or fatal, rendering it again alone
// when it must; false when an interrupt ends the run before it.
bool orderedbuild::awaitoutcome(std::unique_lock<std::mutex>& lock, std::size_t k) {
  statement& s = runs_[k];
  for (;;) {
    if (s.at == stage::finished || fatalat_ == k) return true;
    // A statement not yet taken, or waiting to run again, after an
    // interrupt: no later page can have been written.
    if (halted_ && (s.at == stage::waiting || s.at == stage::retry)) return false;
    if (s.at == stage::retry && finishedprefix_ == k && running_ == 0) {
      renderalone(lock, k);
    } else {
      awaitprintable(lock);
    }
  }
}

// Memory ran out beside the other statements: statement k runs again alone,
// and what it gives then counts.
void orderedbuild::renderalone(std::unique_lock<std::mutex>& lock, std::size_t k) {
  statement& s = runs_[k];
  bool alone = s.alone;
  release(s);
  s = statement{};
  s.alone = alone;
  s.retried = true;
  s.at = stage::rendering;
  retrying_ = true;
  lock.unlock();
  {
    onstatement on(*this, k, s.console);
    guarded(s, [&] { s.page = steps_.render(size_.workers, statements_[k]).page; });
  }
  lock.lock();
  retrying_ = false;
  settle(s);
  s.at = stage::rendered;
  advancerendered();
  changed();
}

// Waits until the printer's statement may be printed or run again. The
// printer looks for an interrupt now and then: a handler can only set a flag.
void orderedbuild::awaitprintable(std::unique_lock<std::mutex>& lock) {
  printerwaits_ = true;
  printer_.wait_for(lock, interruptlook, [&] { return mayprint() || halting(); });
  printerwaits_ = false;
  if (halting()) {
    halted_ = true;
    changed();
  }
}

// Prints the console text of a statement with its outcome, and ends the run
// at its fatal error.
void orderedbuild::print(std::unique_lock<std::mutex>& lock, statement& s) {
  std::string text = std::exchange(s.console, {});
  lock.unlock();
  if (!text.empty()) write(text);
  if (s.fatal) endwith(s);
  lock.lock();
}

}  // namespace

poolsize poolforhardware(std::size_t statements) {
  // Half the hardware threads render and up to four write: more workers
  // than that only wait for the writers (site 10000 on 15 threads: 0.47 s
  // with 15 workers, 0.28 s with 6), and writers into one folder stop
  // gaining beyond about four.
  std::size_t half = std::max<std::size_t>(usablecores() / 2, 1);
  poolsize size;
  std::size_t workers = statements > 1 ? std::min<std::size_t>(half, 6) : 0;
  size.workers = environmentnumber("VANTREL_WORKERS").value_or(workers);
  size.writers = environmentnumber("VANTREL_WRITERS").value_or(std::min<std::size_t>(half, 4));
  size.writers = std::max<std::size_t>(size.writers, 1);
  size.window = 4 * std::max<std::size_t>(size.workers, 1) + size.writers;
  return size;
}

void buildinorder(const std::vector<buildrec>& statements, const buildsteps& steps, poolsize size) {
  if (statements.empty()) return;
  if (size.workers == 0) return buildonebyone(statements, steps);
  size.writers = std::max<std::size_t>(size.writers, 1);
  size.window = std::max(size.window, size.workers);
  // Without threads (a process or thread limit), one after another.
  if (!threadpool().reserve(size.workers + size.writers)) return buildonebyone(statements, steps);
  orderedreads hook(fs());
  usefilesystem reads(hook);
  orderedbuild build(statements, steps, size);
  build.run();
}

}  // namespace vantrel
