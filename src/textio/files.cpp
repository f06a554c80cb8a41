// The file services' entry points: whole-file reading (through the cached
// reads of a run), writing a page (its atomic replacement is in
// replacement.cpp), the existence test, and the run's lock, which owns the
// run's state (runstate.h). Where each job lives:
//   replacement.cpp  the backup protocol: how a page and its backup change
//   spares.cpp       older backups kept to take later pages' texts
//   folderlooks.cpp  one listing per folder and run, leftovers, the run's held file
//   keptreads.cpp    small files kept read while their status stays
//   temporaries.cpp  temporary names and files, the CR LF writer
#include "textio/files.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "textio/fileio.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/replacement.h"
#include "textio/runstate.h"
#include "textio/spares.h"

namespace vantrel {

namespace {

// The run whose lock was taken last and still holds; null between runs.
std::atomic<runstate*> current{nullptr};

// The state of the calls outside any run: it keeps nothing of a run's.
runstate& outsiderun() {
  static runstate outside;
  return outside;
}

// Ends what a run's state holds: its spares deleted, every deletion it asked
// for done, its held files let go.
void finish(runstate& run) {
  dropspares(run);
  fs().settle();
  run.looks.release();
}

}  // namespace

runstate& currentrun() {
  runstate* run = current.load(std::memory_order_acquire);
  return run ? *run : outsiderun();
}

std::size_t dropcr(char* data, std::size_t size) {
  char* end = data + size;
  char* out = static_cast<char*>(std::memchr(data, '\r', size));
  if (!out) return size;
  for (const char* in = out; in != end; ++in) {
    if (*in != '\r') *out++ = *in;
  }
  return static_cast<std::size_t>(out - data);
}

filehandle openforreading(const std::string& name, const callsite& where) {
  filehandle f = fs().openread(name);
  if (f == nofile) raise(fs().systemerror(), where);
  return f;
}

bool statusof(const std::string& name, filestatus& status) {
  return !name.empty() && fs().statusof(name, status);
}

std::string readfile(const std::string& name, const callsite& where) {
  filestatus status;
  bool known = statusof(name, status);
  std::string text;
  runstate& run = currentrun();
  if (known && run.running && run.reads.find(name, status, text)) return text;
  filehandle f = openforreading(name, where);
  closeguard closing(f);
  // Read in blocks through one buffer that is never zero-filled; each block's
  // CRs are dropped before it is appended. Once the bytes the status told of
  // are read, no read is made to find the end; a file that has grown
  // meanwhile is read to its end.
  std::uint64_t left = known ? status.size : UINT64_MAX;
  constexpr std::size_t blocksize = 1 << 16;
  std::unique_ptr<char[]> block(new char[blocksize]);
  for (;;) {
    if (left == 0) break;
    std::ptrdiff_t n = fs().readsome(f, block.get(), blocksize);
    if (n < 0) raise(fs().systemerror(), where);
    if (n == 0) break;
    if (left != UINT64_MAX) {
      auto got = static_cast<std::uint64_t>(n);
      left = got <= left ? left - got : UINT64_MAX;
    }
    std::size_t kept = dropcr(block.get(), static_cast<std::size_t>(n));
    // The text ends at a NUL byte; nothing after it can count.
    auto nul = static_cast<const char*>(std::memchr(block.get(), '\0', kept));
    text.append(block.get(), nul ? static_cast<std::size_t>(nul - block.get()) : kept);
    if (nul) break;
  }
  if (known && status.settled && run.running) run.reads.keep(name, status, text);
  return text;
}

void writefile(const std::string& name, std::string_view text, const callsite& where) {
  namestyle style = fs().names();
  if (style.windows && isdevicename(name)) return writedevice(name, text, where);
  // Other device names would take the text and keep nothing.
  if (style.windows && isreservedname(name)) raise(errnum::invalidname, where);
  if (name.empty()) raise(errnum::foldernotfound, where);
  writepage(currentrun(), name, text, where);
}

runlock::runlock() = default;

runlock::~runlock() {
  // The run ends with the last deletion it asked for.
  if (state_) {
    finish(*state_);
    runstate* mine = state_.get();
    current.compare_exchange_strong(mine, previous_);
  } else {
    fs().settle();
  }
  if (file != nofile) fs().closehandle(file);
}

void runlock::take(const std::string& buildfile) {
  if (state_) {
    finish(*state_);
  } else {
    fs().settle();
  }
  // What earlier runs (and calls outside any) learnt is forgotten.
  outsiderun().looks.forget();
  auto fresh = std::make_unique<runstate>();
  fresh->running = true;
  fresh->looks.holdfiles();
  runstate* before = state_ ? state_.get() : current.load();
  if (!state_) previous_ = before;
  current.compare_exchange_strong(before, fresh.get());
  state_ = std::move(fresh);
  if (file != nofile) fs().closehandle(file);
  file = fs().lockexclusive(buildfile);
}

std::string backupname(std::string_view name) { return backupfor(name, fs().names()); }

bool fileexists(const std::string& name, const callsite& where) {
  switch (fs().findentry(name)) {
    case lookup::found: return true;
    case lookup::none: return false;
    case lookup::failed: break;
  }
  int number = fs().systemerror();
  if (number == errnum::filenotfound || number == errnum::foldernotfound ||
      number == errnum::networkpathnotfound || number == errnum::sharenotfound)
    return false;
  raise(number, where);
}

}  // namespace vantrel
