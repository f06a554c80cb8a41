/*
 * Implements both ends of the seam declared in the header: the object that hands each call to the
 * platform layer, and the forwarding base that hands each call to a target of its choice. Calls
 * made through fs() follow the seam's current pointer, which starts at the platform object and may
 * be led through wrappers before it gets there. Only deferred deletion has machinery of its own
 * here: removelater queues a name, worker threads delete it, and settle waits until the count of
 * unfinished deletions is zero. That queue is shared by the whole process.
 */
#include "textio/filesystem.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "textio/platform.h"

namespace vantrel {

namespace {

// Deletes files on a few threads of its own. Deleting a file whose blocks go
// back to the device can make the call wait for the device (an ext4 mounted
// with discard: about 270 us against 20 to 50 us for other calls), and such
// waits overlap when several threads make them; the thread that writes the
// pages goes on meanwhile. The threads start with the first deletion and end
// with the process, after the last one.
class deleter {
 public:
  deleter() = default;
  deleter(const deleter&) = delete;
  deleter& operator=(const deleter&) = delete;
  // Queued names are still deleted, because a worker leaves only when it finds the queue empty.
  // The flag is set under the lock so that a worker cannot miss it between testing its condition
  // and going to sleep.
  ~deleter() {
    {
      std::lock_guard<std::mutex> hold(guard_);
      ending_ = true;
    }
    wake_.notify_all();
    // A std::thread destroyed while still joinable ends the program, so each one is joined before
    // the members go.
    for (std::thread& t : threads_) t.join();
  }

  // The threads are started under the lock, so two first callers cannot both start them. New
  // threads wait for that lock and then test the queue before sleeping, so the first name needs no
  // wake-up although idle_ is still 0. If no thread could be started, the next call tries again.
  void add(const std::string& name) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(guard_);
      if (threads_.empty()) start();
      if (threads_.empty()) {
        // No thread to be had: deleted here and now.
        platform::removefile(name);
        return;
      }
      queue_.push_back(name);
      // Raised under the same lock as the push, so settle cannot see zero while a name is queued.
      ++pending_;
      // A thread that is busy takes the next name when it is done.
      wake = idle_ > 0;
    }
    if (wake) wake_.notify_one();
  }

  // Waits for the count and not for an empty queue, since a name leaves the queue before its file
  // is deleted. Names added by other threads during the wait prolong it. With nothing ever queued
  // it returns at once.
  void settle() {
    std::unique_lock<std::mutex> hold(guard_);
    done_.wait(hold, [&] { return pending_ == 0; });
  }

 private:
  static constexpr unsigned threadcount = 4;

  // Called with guard_ held. When creating a thread fails, those already in the vector stay and
  // share the work.
  void start() {
    try {
      for (unsigned i = 0; i < threadcount; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads (or none) do the work as well.
    }
  }

  // The loop of one worker. It holds the lock except while it sleeps or deletes, so the queue and
  // the counters change only under guard_.
  void work() {
    std::unique_lock<std::mutex> hold(guard_);
    for (;;) {
      ++idle_;
      wake_.wait(hold, [&] { return ending_ || !queue_.empty(); });
      --idle_;
      // The wait ends with an empty queue only when ending_ is set, so this is the sole way out
      // and comes after the last name.
      if (queue_.empty()) return;
      std::string name = std::move(queue_.front());
      queue_.pop_front();
      // Deleting without the lock is what lets deletions overlap and lets add return meanwhile.
      // The name was moved out first, so it no longer depends on the queue.
      hold.unlock();
      platform::removefile(name);
      hold.lock();
      // Lowered only after the delete call has returned, whether or not it succeeded. All waiters
      // are woken because several threads may be in settle.
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex guard_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::string> queue_;
  // Names queued plus names being deleted: with three added and one taken by a worker, the queue
  // holds two and this is still 3.
  std::size_t pending_ = 0;
  unsigned idle_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Built on the first call, which C++ makes safe when several threads arrive together, and
// destroyed at normal process exit, where its destructor finishes the queue.
deleter& deletions() {
  static deleter d;
  return d;
}

// Forwards every call to the platform layer, nothing more: the program pays
// one indirect call per system call for the seam.
class systemfilesystem final : public filesystem {
 public:
  // Being constexpr, it allows the constinit object below.
  constexpr systemfilesystem() = default;

  int systemerror() override { return platform::systemerror(); }
  namestyle names() override { return platform::names(); }
  unsigned long processnumber() override { return platform::processnumber(); }
  bool processalive(unsigned long number) override { return platform::processalive(number); }

  filehandle openread(const std::string& name) override { return platform::openread(name); }
  filehandle standardinput() override { return platform::standardinput(); }
  filehandle createnew(const std::string& name) override { return platform::createnew(name); }
  filehandle opendevice(const std::string& name) override { return platform::opendevice(name); }
  filehandle openrewrite(const std::string& name, std::uint64_t& size) override {
    return platform::openrewrite(name, size);
  }
  bool cutfile(filehandle f, std::uint64_t size) override { return platform::cutfile(f, size); }
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override {
    return platform::readsome(f, buffer, size);
  }
  bool writeall(filehandle f, std::string_view bytes) override {
    return platform::writeall(f, bytes);
  }
  bool closehandle(filehandle f) override { return platform::closehandle(f); }

  bool removefile(const std::string& name) override { return platform::removefile(name); }
  bool renamefile(const std::string& from, const std::string& to) override {
    return platform::renamefile(from, to);
  }
  bool movetonew(const std::string& from, const std::string& to) override {
    return platform::movetonew(from, to);
  }
  bool exchangefiles(const std::string& a, const std::string& b) override {
    return platform::exchangefiles(a, b);
  }
  bool mayreplace(const std::string& name) override { return platform::mayreplace(name); }
  bool linkfile(const std::string& existing, const std::string& newname) override {
    return platform::linkfile(existing, newname);
  }
  filehandle createunnamed(const std::string& folder) override {
    return platform::createunnamed(folder);
  }
  bool nameunnamed(filehandle f, const std::string& name) override {
    return platform::nameunnamed(f, name);
  }

  bool queryentry(const std::string& name, entryinfo& info) override {
    return platform::queryentry(name, info);
  }
  void keepaccess(const std::string& name, const entryinfo& of) override {
    platform::keepaccess(name, of);
  }
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override {
    return platform::listfolder(folder, each);
  }
  lookup findentry(const std::string& name) override { return platform::findentry(name); }
  filehandle lockexclusive(const std::string& name) override {
    return platform::lockexclusive(name);
  }
  filehandle holdalive(const std::string& name) override { return platform::holdalive(name); }
  lookup removeunheld(const std::string& name) override { return platform::removeunheld(name); }
  bool statusof(const std::string& name, filestatus& status) override {
    return platform::statusof(name, status);
  }
  // The result of the deletion is dropped. The workers call the platform layer directly, so a
  // wrapper's removefile does not see these deletions.
  void removelater(const std::string& name) override { deletions().add(name); }
  void settle() override { deletions().settle(); }
  // weakly_canonical accepts a path whose last parts do not exist. The error_code form turns a
  // file system error into the empty result instead of an exception.
  std::string resolvefolder(const std::string& folder) override {
    std::error_code failed;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, failed);
    return failed ? std::string() : resolved.string();
  }
};

constinit systemfilesystem system;

}  // namespace

filesystem& realfilesystem() { return system; }

namespace seam {
// Set at compile time, so fs() already works in the initializers of static objects in other source
// files.
constinit filesystem* current = &system;
// Goes up both when a replacement is put in place and when it is taken away: one use takes it from
// 0 to 2, so going back to the same file system still counts as a change.
constinit std::size_t changes = 0;
}  // namespace seam

// Each forwarder makes one call on target_, which is held by reference and must outlive the
// wrapper. The target does not call back into the wrapper, so overriding one method leaves the
// others as they were.
int forwardingfilesystem::systemerror() { return target_.systemerror(); }
namestyle forwardingfilesystem::names() { return target_.names(); }
unsigned long forwardingfilesystem::processnumber() { return target_.processnumber(); }
bool forwardingfilesystem::processalive(unsigned long number) {
  return target_.processalive(number);
}
filehandle forwardingfilesystem::openread(const std::string& name) {
  return target_.openread(name);
}
filehandle forwardingfilesystem::standardinput() { return target_.standardinput(); }
filehandle forwardingfilesystem::createnew(const std::string& name) {
  return target_.createnew(name);
}
filehandle forwardingfilesystem::opendevice(const std::string& name) {
  return target_.opendevice(name);
}
filehandle forwardingfilesystem::openrewrite(const std::string& name, std::uint64_t& size) {
  return target_.openrewrite(name, size);
}
bool forwardingfilesystem::cutfile(filehandle f, std::uint64_t size) {
  return target_.cutfile(f, size);
}
std::ptrdiff_t forwardingfilesystem::readsome(filehandle f, char* buffer, std::size_t size) {
  return target_.readsome(f, buffer, size);
}
bool forwardingfilesystem::writeall(filehandle f, std::string_view bytes) {
  return target_.writeall(f, bytes);
}
bool forwardingfilesystem::closehandle(filehandle f) { return target_.closehandle(f); }
bool forwardingfilesystem::removefile(const std::string& name) { return target_.removefile(name); }
bool forwardingfilesystem::renamefile(const std::string& from, const std::string& to) {
  return target_.renamefile(from, to);
}
bool forwardingfilesystem::movetonew(const std::string& from, const std::string& to) {
  return target_.movetonew(from, to);
}
bool forwardingfilesystem::exchangefiles(const std::string& a, const std::string& b) {
  return target_.exchangefiles(a, b);
}
bool forwardingfilesystem::mayreplace(const std::string& name) { return target_.mayreplace(name); }
bool forwardingfilesystem::linkfile(const std::string& existing, const std::string& newname) {
  return target_.linkfile(existing, newname);
}
filehandle forwardingfilesystem::createunnamed(const std::string& folder) {
  return target_.createunnamed(folder);
}
bool forwardingfilesystem::nameunnamed(filehandle f, const std::string& name) {
  return target_.nameunnamed(f, name);
}
bool forwardingfilesystem::queryentry(const std::string& name, entryinfo& info) {
  return target_.queryentry(name, info);
}
void forwardingfilesystem::keepaccess(const std::string& name, const entryinfo& of) {
  target_.keepaccess(name, of);
}
bool forwardingfilesystem::listfolder(const std::string& folder,
                                      const std::function<void(std::string_view)>& each) {
  return target_.listfolder(folder, each);
}
lookup forwardingfilesystem::findentry(const std::string& name) { return target_.findentry(name); }
filehandle forwardingfilesystem::lockexclusive(const std::string& name) {
  return target_.lockexclusive(name);
}
filehandle forwardingfilesystem::holdalive(const std::string& name) {
  return target_.holdalive(name);
}
lookup forwardingfilesystem::removeunheld(const std::string& name) {
  return target_.removeunheld(name);
}
bool forwardingfilesystem::statusof(const std::string& name, filestatus& status) {
  return target_.statusof(name, status);
}
// Goes to the target's own removelater and not through this object's removefile: a wrapper that
// must notice every deletion has to override both.
void forwardingfilesystem::removelater(const std::string& name) { target_.removelater(name); }
void forwardingfilesystem::settle() { target_.settle(); }
std::string forwardingfilesystem::resolvefolder(const std::string& folder) {
  return target_.resolvefolder(folder);
}

}  // namespace vantrel
