#include "textio/files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "textio/charclass.h"
#include "textio/fileio.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/writecheck.h"

namespace vantrel {

namespace {

using errnum::invalidname;
using errnum::nametaken;
using errnum::nosuchoperation;

// ERROR_NOT_SAME_DEVICE, EXDEV.
constexpr int notsamedevice = errnum::system + 17;

// The not-found family: a missing file, folder, network path or share.
bool isnotfound(int number) {
  return number == errnum::filenotfound || number == errnum::foldernotfound ||
         number == errnum::networkpathnotfound || number == errnum::sharenotfound;
}

// Writes text with every LF as CR LF, a block at a time. The block is filled
// by plain copies, one run of bytes up to each LF. It is the thread's own,
// made with the thread, so writing a page needs no memory and cannot stop
// half-way for the lack of it, and threads write pages side by side. The
// bytes written are added to written.
bool writecrlf(filehandle f, std::string_view text, std::uint64_t& written) {
  constexpr std::size_t blocksize = 1 << 16;
  thread_local char block[blocksize + 2];
  std::size_t used = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end) {
    // Look no further than the room left, so a long run without LF is scanned once.
    std::size_t room = std::min(static_cast<std::size_t>(end - at), blocksize - used);
    auto lf = static_cast<const char*>(std::memchr(at, '\n', room));
    std::size_t take = lf ? static_cast<std::size_t>(lf - at) : room;
    std::memcpy(block + used, at, take);
    used += take;
    at += take;
    if (lf) {
      block[used++] = '\r';
      block[used++] = '\n';
      ++at;
    }
    if (used >= blocksize || at == end) {
      if (!fs().writeall(f, std::string_view(block, used))) return false;
      written += used;
      used = 0;
    }
  }
  return true;
}

// A file that holds a new text before it takes a page's name: unnamed (it
// vanishes with the process) where the system has such files, else under a
// name of its own, `.~vt<process>-<n>.tmp`, which a later run removes when
// its process is gone.
// It removes itself (closes its file, deletes its name) when it goes, unless
// it was forgotten: once it is the page, or holds an old text that must stay.
struct temporaryfile {
  std::string name;  // empty while unnamed
  filehandle file = nofile;
  // It held an older text (a spare) of oldsize bytes, which the new one is
  // written over.
  bool overwritten = false;
  std::uint64_t oldsize = 0;

  temporaryfile() = default;
  temporaryfile(std::string n, filehandle f) : name(std::move(n)), file(f) {}
  temporaryfile(temporaryfile&& other) noexcept
      : name(std::exchange(other.name, {})),
        file(std::exchange(other.file, nofile)),
        overwritten(other.overwritten),
        oldsize(other.oldsize) {}
  temporaryfile& operator=(temporaryfile&& other) noexcept {
    discard();
    name = std::exchange(other.name, {});
    file = std::exchange(other.file, nofile);
    overwritten = other.overwritten;
    oldsize = other.oldsize;
    return *this;
  }
  temporaryfile(const temporaryfile&) = delete;
  temporaryfile& operator=(const temporaryfile&) = delete;
  ~temporaryfile() { discard(); }

  // Removes what is left of it.
  void discard() {
    if (file != nofile) fs().closehandle(std::exchange(file, nofile));
    if (!name.empty()) fs().removefile(std::exchange(name, {}));
  }
  // Leaves its name and file alone from now on.
  void forget() {
    name.clear();
    file = nofile;
  }
};

constexpr std::string_view leftoverprefix = ".~vt";
constexpr std::string_view leftoversuffix = ".tmp";

// The process number in a temporary name of this program, or 0 when entry is
// no such name.
unsigned long leftoverprocess(std::string_view entry) {
  if (!entry.starts_with(leftoverprefix) || !entry.ends_with(leftoversuffix)) return 0;
  entry.remove_prefix(leftoverprefix.size());
  entry.remove_suffix(leftoversuffix.size());
  std::size_t dash = entry.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 16 || dash + 1 == entry.size())
    return 0;
  unsigned long number = 0;
  for (char c : entry.substr(0, dash)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    number = number * 16 + static_cast<unsigned long>(digit);
  }
  for (char c : entry.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return number;
}

// An entry name as the folder's names are kept: a hash of its bytes, without
// case on Windows. A hash that two names share only costs a look-up.
std::size_t namekey(std::string_view entry, namestyle style) {
  if (!style.windows) return std::hash<std::string_view>{}(entry);
  std::string n(entry);
  for (char& c : n) c = static_cast<char>(tolowerbyte(static_cast<unsigned char>(c)));
  return std::hash<std::string_view>{}(n);
}

// What one look at a page folder found, once per folder and run: the names it
// held (a hint where pages and backups exist, which every step below checks
// anyway) and whether it takes unnamed files. Threads that write pages at
// the same time share the looks: every use of them holds lookguard.
struct folderlook {
  std::unordered_set<std::size_t> names;
  bool nounnamed = false;
};

std::mutex lookguard;

std::unordered_map<std::string, folderlook>& folderlooks() {
  static std::unordered_map<std::string, folderlook> looks;
  return looks;
}

// Whether the look holds the key, and adding one, under lookguard.
bool looksee(const folderlook& look, std::size_t key) {
  std::lock_guard<std::mutex> hold(lookguard);
  return look.names.contains(key);
}
void lookadd(folderlook& look, std::size_t key) {
  std::lock_guard<std::mutex> hold(lookguard);
  look.names.insert(key);
}

// The temporary names this process has used so far, on every thread.
std::atomic<unsigned long> temporarycount{0};

bool inrun();

// The name of the file that a run holds in each folder it writes into while
// it lasts (holdalive): `.~vt<run>-0.tmp`, the count no temporary name has.
std::string alivename(const std::string& folder, unsigned long run) {
  char number[24];
  std::snprintf(number, sizeof number, "%lx", run);
  return folder + std::string(leftoverprefix) + number + "-0" + std::string(leftoversuffix);
}

// The files this run holds, removed when it ends; under lookguard.
std::vector<std::pair<std::string, filehandle>>& heldfiles() {
  static std::vector<std::pair<std::string, filehandle>> held;
  return held;
}

// The look at folder, taken now when this run has not looked yet. It removes the temporary
// files of runs that are gone: those whose run holds no file there any more
// (a process number says nothing across PID namespaces, nor once reused).
// A temporary file of this process's own number is a leftover too (of an
// earlier process of that number) as long as this process has named none:
// after that it may be one that another writer thread is filling, in this
// folder under another spelling, or an older backup waiting to be deleted.
// During a run, the run then holds its file in the folder. The look's entry
// stays where it is until the next run.
folderlook& lookat(const std::string& folder, namestyle style) {
  std::lock_guard<std::mutex> hold(lookguard);
  auto taken = folderlooks().try_emplace(folder);
  folderlook& look = taken.first->second;
  if (taken.second) {
    unsigned long self = fs().processnumber();
    std::vector<std::pair<unsigned long, std::string>> others;
    fs().listfolder(folder, [&](std::string_view entry) {
      unsigned long owner = leftoverprocess(entry);
      if (owner != 0) others.emplace_back(owner, entry);
      if (owner == 0) look.names.insert(namekey(entry, style));
    });
    std::unordered_map<unsigned long, bool> gone;
    for (const auto& [owner, entry] : others) {
      auto known = gone.find(owner);
      if (known == gone.end()) {
        bool isgone = owner == self ? temporarycount == 0
                                    : fs().removeunheld(alivename(folder, owner)) == lookup::none;
        known = gone.emplace(owner, isgone).first;
      }
      if (known->second) {
        fs().removefile(folder + entry);
      } else {
        look.names.insert(namekey(entry, style));
      }
    }
    // Held only now: a file of an earlier process of this number is gone
    // by now, and this run has no temporary file here yet.
    if (inrun()) {
      std::string alive = alivename(folder, self);
      filehandle f = fs().holdalive(alive);
      if (f != nofile) heldfiles().emplace_back(alive, f);
    }
  }
  return look;
}

// Lets go of the files this run holds, each removed first.
void releaseheld() {
  std::lock_guard<std::mutex> hold(lookguard);
  for (auto& [name, f] : heldfiles()) {
    fs().removefile(name);
    fs().closehandle(f);
  }
  heldfiles().clear();
}

// A name for a temporary file in folder that this process has not used, on
// any thread.
std::string nexttemporaryname(const std::string& folder) {
  // Short, so that it fits beside any page name of ordinary length.
  char pid[24];
  std::snprintf(pid, sizeof pid, "%lx", fs().processnumber());
  return folder + std::string(leftoverprefix) + pid + "-" + std::to_string(++temporarycount) +
         std::string(leftoversuffix);
}

// A new file in folder under a name no other file has.
temporaryfile createnamed(const std::string& folder, const callsite& where) {
  for (int attempt = 0;; ++attempt) {
    std::string name = nexttemporaryname(folder);
    filehandle f = fs().createnew(name);
    if (f != nofile) return {std::move(name), f};
    int number = fs().systemerror();
    if (number != nametaken || attempt >= 100) raise(number, where);
  }
}

temporaryfile createtemporary(const std::string& folder, folderlook& look, const callsite& where) {
  bool unnamed = false;
  {
    std::lock_guard<std::mutex> hold(lookguard);
    unnamed = !look.nounnamed;
  }
  if (unnamed) {
    temporaryfile t({}, fs().createunnamed(folder));
    if (t.file != nofile) return t;
    // Not on this file system (or an error, which the named file repeats).
    std::lock_guard<std::mutex> hold(lookguard);
    look.nounnamed = true;
  }
  return createnamed(folder, where);
}

// Removes what the temporary file left and raises number.
[[noreturn]] void abandon(temporaryfile& t, int number, const callsite& where) {
  t.discard();
  raise(number, where);
}

// Writes the whole text to the new temporary file; a named one is closed. On
// a failure the file is removed and the error raised.
void writewhole(temporaryfile& t, std::string_view text, const callsite& where) {
  std::uint64_t size = 0;
  if (!writecrlf(t.file, text, size)) abandon(t, fs().systemerror(), where);
  // What is left of an older text beyond the new one is cut off.
  if (size < t.oldsize && !fs().cutfile(t.file, size)) abandon(t, fs().systemerror(), where);
  if (t.name.empty()) return;  // an unnamed file stays open until it has a name
  filehandle f = std::exchange(t.file, nofile);
  if (!fs().closehandle(f)) abandon(t, fs().systemerror(), where);
}

// Gives an unnamed temporary file a name of its own and closes it.
void nametemporary(temporaryfile& t, const std::string& folder, const callsite& where) {
  if (!t.name.empty()) return;
  for (int attempt = 0;; ++attempt) {
    std::string name = nexttemporaryname(folder);
    if (fs().nameunnamed(t.file, name)) {
      t.name = std::move(name);
      break;
    }
    int number = fs().systemerror();
    if (number != nametaken || attempt >= 100) abandon(t, number, where);
  }
  filehandle f = std::exchange(t.file, nofile);
  if (!fs().closehandle(f)) abandon(t, fs().systemerror(), where);
}

// Makes the complete temporary file the page, where no page is: true when
// done, false when the name is taken (the file is kept for the replacement).
bool placenew(temporaryfile& t, const std::string& name, const callsite& where) {
  bool placed = t.name.empty() ? fs().nameunnamed(t.file, name) : fs().movetonew(t.name, name);
  if (placed) {
    // It is the page now, even when its close fails.
    bool closed = !t.name.empty() || fs().closehandle(t.file);
    t.forget();
    if (!closed) raise(fs().systemerror(), where);
    return true;
  }
  int number = fs().systemerror();
  if (number == nametaken) return false;
  // The name's own fault, where it has one, says most (a name too long for
  // the system), as it would at any look at the name.
  entryinfo info;
  if (!fs().queryentry(name, info)) number = fs().systemerror();
  abandon(t, number, where);
}

// Copies the bytes of the file from into the new file to, as they are: the
// old text of a page on a file system without hard links. 0 when done, else
// the error number (and nothing is left at to).
int copybytes(const std::string& from, const std::string& to) {
  filehandle in = fs().openread(from);
  if (in == nofile) return fs().systemerror();
  filehandle out = fs().createnew(to);
  if (out == nofile) {
    int number = fs().systemerror();
    fs().closehandle(in);
    return number;
  }
  thread_local char block[1 << 16];
  int number = 0;
  for (;;) {
    std::ptrdiff_t n = fs().readsome(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0 || !fs().writeall(out, std::string_view(block, static_cast<std::size_t>(n)))) {
      number = fs().systemerror();
      break;
    }
  }
  fs().closehandle(in);
  if (!fs().closehandle(out) && number == 0) number = fs().systemerror();
  if (number != 0) fs().removefile(to);
  return number;
}

void writedevice(const std::string& name, std::string_view text, const callsite& where) {
  filehandle f = fs().opendevice(name);
  if (f == nofile) raise(fs().systemerror(), where);
  std::uint64_t size = 0;
  bool written = writecrlf(f, text, size);
  int number = written ? 0 : fs().systemerror();
  bool closed = fs().closehandle(f);
  if (written && !closed) number = fs().systemerror();
  if (!written || !closed) raise(number, where);
}

}  // namespace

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

namespace {

// How many runs hold their run lock now: during a run, small files read whole
// are kept and old backups are deleted later; outside one, each call does
// all its work itself.
std::atomic<int> runs = 0;
bool inrun() { return runs.load(std::memory_order_relaxed) > 0; }

std::atomic<bool> backupsbehind = true;

// The texts of small files read whole, each with the status its file had
// before it was read: a file that every page includes costs one status call
// per page while it stays the same, and is read again once it changes.
// Threads read at the same time: every use holds keptguard.
struct keptread {
  filestatus status;
  std::string text;
};
std::mutex keptguard;
std::unordered_map<std::string, keptread> keptreads;
constexpr std::size_t keptreadbytes = 1 << 20;
constexpr std::size_t keptreadfiles = 64;

bool keptreadof(const std::string& name, const filestatus& status, std::string& text) {
  std::lock_guard<std::mutex> hold(keptguard);
  auto at = keptreads.find(name);
  if (at == keptreads.end() || !(at->second.status == status)) return false;
  text = at->second.text;
  return true;
}

void keepread(const std::string& name, const filestatus& status, const std::string& text) {
  if (text.size() > keptreadbytes) return;
  std::lock_guard<std::mutex> hold(keptguard);
  // Many different files (one per page) make room by starting afresh.
  if (keptreads.size() >= keptreadfiles && !keptreads.contains(name)) keptreads.clear();
  keptreads[name] = {status, text};
}

}  // namespace

bool statusof(const std::string& name, filestatus& status) {
  return !name.empty() && fs().statusof(name, status);
}

std::string readfile(const std::string& name, const callsite& where) {
  filestatus status;
  bool known = statusof(name, status);
  std::string text;
  if (known && inrun() && keptreadof(name, status, text)) return text;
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
  if (known && status.settled && inrun()) keepread(name, status, text);
  return text;
}

namespace {

// Deletes the older backup at temporary, which nothing needs any more: during
// a run off the page's way, else at once.
void removeolder(const std::string& temporary) {
  if (inrun() && backupsbehind.load(std::memory_order_relaxed)) {
    fs().removelater(temporary);
  } else {
    fs().removefile(temporary);
  }
}

// Spares: older backups that swaps moved to temporary names, kept while a
// run lasts to hold the next texts of pages in their folder. Writing over a
// file leaves the folder as it is and frees no blocks, where deleting it and
// creating another changes the folder twice; and the changes of one folder
// are made one at a time, every writer thread waiting for the others.
// Each spare keeps its temporary name, so that a killed run's are leftovers.
struct spare {
  std::string name;
  entryinfo access;  // what it had as the backup: permission bits, owner, group
};
std::mutex spareguard;
std::unordered_map<std::string, std::vector<spare>> spares;  // by folder
constexpr std::size_t sparesperfolder = 8;

bool sameaccess(const entryinfo& a, const entryinfo& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group;
}

// Keeps the older backup now at temporary, as was found at the backup's name,
// for a later page of folder; one that is not a plain file of one name, or
// is read-only, is deleted.
void keepspare(const std::string& folder, const std::string& temporary, const entryinfo& was) {
  if (inrun() && was.kind == entrykind::file && !was.manynames && !was.readonly) {
    std::lock_guard<std::mutex> hold(spareguard);
    std::vector<spare>& kept = spares[folder];
    if (kept.size() < sparesperfolder) {
      kept.push_back({temporary, was});
      return;
    }
  }
  removeolder(temporary);
}

// A spare of folder with the page's access, opened in t to be written over;
// false when there is none. Spares that do not fit are deleted.
bool takespare(const std::string& folder, const entryinfo& page, temporaryfile& t) {
  for (;;) {
    spare taken;
    {
      std::lock_guard<std::mutex> hold(spareguard);
      auto at = spares.find(folder);
      if (at == spares.end() || at->second.empty()) return false;
      taken = std::move(at->second.back());
      at->second.pop_back();
    }
    if (sameaccess(taken.access, page)) {
      // Checked again as it is opened: still a plain file of one name.
      std::uint64_t size = 0;
      filehandle f = fs().openrewrite(taken.name, size);
      if (f != nofile) {
        t = temporaryfile(std::move(taken.name), f);
        t.overwritten = true;
        t.oldsize = size;
        return true;
      }
    }
    removeolder(taken.name);
  }
}

// Deletes the spares left at the end of a run.
void dropspares() {
  std::lock_guard<std::mutex> hold(spareguard);
  for (auto& [folder, kept] : spares) {
    for (const spare& s : kept) removeolder(s.name);
  }
  spares.clear();
}

// Gives the page's old text a second name, keep, beside it: a hard link, or
// where the file system has none, a copy. Returns false when the page has
// vanished meanwhile. A page that refuses a second name (append-only or
// immutable, another mount) cannot be moved aside: the write is given up.
bool keepoldtext(const std::string& name, const std::string& folder, temporaryfile& t,
                 std::string& keep, const callsite& where) {
  for (int attempt = 0;; ++attempt) {
    keep = nexttemporaryname(folder);
    if (fs().linkfile(name, keep)) return true;
    int number = fs().systemerror();
    if (number == nametaken && attempt < 100) continue;
    if (isnotfound(number)) return false;
    // Whether the file system takes hard links at all, a file of this
    // process's own tells.
    if (fs().linkfile(t.name, keep)) {
      fs().removefile(keep);
      // A page of another device is a file mounted over it: held there, as
      // a rename of it would say.
      abandon(t, number == notsamedevice ? errnum::filelocked : number, where);
    }
    int copied = copybytes(name, keep);
    if (copied == 0) return true;
    abandon(t, isnotfound(copied) ? number : copied, where);
  }
}

// Where the older backup is while a page is replaced: nowhere (there was
// none), swapped to a temporary name (it becomes a spare once the page is
// replaced), or kept under a second name of its own (where names cannot be
// swapped) so that it can be put back.
struct olderbackup {
  std::string name;  // empty when there was none
  bool swapped = false;
};

// Puts the page's old text at the backup name while the page stays as it
// is: a second name for the page (a hard link, else a copy), moved over the
// backup. Where a backup is, the swap of the two names leaves the older one
// at the second name, in older. Another run may make or take the backup
// meanwhile; then the other way is tried. A backup that turns up where the
// folder's look saw none (probed false) is asked about first (into old), and
// one that may not be replaced is refused. False when the page has vanished.
bool oldtexttobackup(const std::string& name, const std::string& backup, const std::string& folder,
                     entryinfo& old, bool probed, temporaryfile& t, olderbackup& older,
                     const callsite& where) {
  bool there = old.kind != entrykind::missing;
  for (int attempt = 0;; ++attempt) {
    if (attempt >= 4) abandon(t, nametaken, where);
    if (there && !probed) {
      if (!fs().queryentry(backup, old)) abandon(t, fs().systemerror(), where);
      if (int why = replacerefusal(old)) abandon(t, why, where);
      probed = true;
      there = old.kind != entrykind::missing;
    }
    if (!there) {
      // No backup: the page's second name is made at the backup's, in one step.
      if (fs().linkfile(name, backup)) return true;
      int number = fs().systemerror();
      if (isnotfound(number)) return false;
      if (number == nametaken) {
        there = true;
        probed = false;
        continue;
      }
    }
    std::string keep;
    if (!keepoldtext(name, folder, t, keep, where)) return false;
    int number = 0;
    if (!there) {
      if (fs().movetonew(keep, backup)) return true;
      number = fs().systemerror();
    } else if (fs().exchangefiles(keep, backup)) {
      older = {std::move(keep), true};
      return true;
    } else {
      number = fs().systemerror();
      // Without the swap, the older backup gets a second name of its own
      // first, where it may be moved at all (on Windows: not held open
      // without delete sharing, which would keep that name too).
      if (number == nosuchoperation && !fs().mayreplace(backup)) {
        number = fs().systemerror();
      } else if (number == nosuchoperation) {
        std::string second = nexttemporaryname(folder);
        if (fs().linkfile(backup, second)) older = {second, false};
        if (fs().renamefile(keep, backup)) {
          // Where the backup was another name of the page's file, the rename
          // may have left both names.
          fs().removefile(keep);
          return true;
        }
        number = fs().systemerror();
        if (!older.name.empty()) fs().removefile(std::exchange(older.name, {}));
      }
    }
    fs().removefile(keep);
    if (number == nametaken || isnotfound(number)) {
      there = !there;
      probed = false;
      continue;
    }
    abandon(t, number, where);
  }
}

// The page's own step failed after its old text went to the backup name:
// the older backup goes back there (or, where there was none, the backup
// name is taken off the old text, which the page still holds).
void putbackolder(const std::string& backup, olderbackup& older, bool hadbackup) {
  if (older.swapped) {
    if (fs().exchangefiles(older.name, backup)) fs().removefile(older.name);
  } else if (!older.name.empty()) {
    fs().renamefile(older.name, backup);
  } else if (!hadbackup) {
    fs().removefile(backup);
  }
  older.name.clear();
}

// The page exists (or did at the folder's look): its old text becomes the
// backup and the temporary file the page, each by one atomic rename, so that
// at every moment the page holds its whole old or whole new text and the
// backup a whole earlier page. The old backup is replaced only by the rename
// that puts the old text at its name, and only after the page has been
// replaced; a page that cannot be replaced leaves both as they were.
void replacepage(const std::string& name, std::string_view text, const std::string& folder,
                 folderlook& look, temporaryfile& t, const callsite& where) {
  namestyle style = fs().names();
  for (int round = 0;; ++round) {
    // Names that keep vanishing (another process at work in the folder) end
    // the write after a few rounds, never in a loop.
    if (round >= 16) abandon(t, errnum::filenotfound, where);
    entryinfo page;
    if (!fs().queryentry(name, page)) abandon(t, fs().systemerror(), where);
    if (page.kind == entrykind::missing) {
      // Gone meanwhile, or never there: simply written.
      if (t.file == nofile && t.name.empty()) {
        t = createtemporary(folder, look, where);
        writewhole(t, text, where);
      }
      if (placenew(t, name, where)) return;
      if (round >= 10) abandon(t, nametaken, where);
      continue;
    }
    if (int why = replacerefusal(page)) abandon(t, why, where);
    std::string backup = backupname(name);
    if (backup.size() > maxnamelength) abandon(t, errnum::nametoolong, where);
    // A page whose backup name is its own name (index.BAK) keeps no backup;
    // it is replaced whole.
    bool ownbackup = samename(backup, name, style);
    std::size_t backupkey =
        namekey(std::string_view(backup).substr(lastcomponentstart(backup, style)), style);
    // A backup the folder's look did not see is taken to be missing: the
    // rename to its name refuses a taken name by itself.
    bool probed = !ownbackup && looksee(look, backupkey);
    entryinfo old;
    if (probed) {
      if (!fs().queryentry(backup, old)) abandon(t, fs().systemerror(), where);
      if (int why = replacerefusal(old)) abandon(t, why, where);
    }
    if (!fs().mayreplace(name)) abandon(t, fs().systemerror(), where);
    // The replacement needs the text under a name: an unnamed file would
    // only cost one more step. A spare has the page's access already.
    if (t.file == nofile && t.name.empty()) {
      if (!takespare(folder, page, t)) t = createnamed(folder, where);
      writewhole(t, text, where);
    }
    nametemporary(t, folder, where);
    if (!t.overwritten) fs().keepaccess(t.name, page);
    if (ownbackup) {
      if (!fs().renamefile(t.name, name)) abandon(t, fs().systemerror(), where);
      t.forget();
      return;
    }
    // The old text is at the backup name before the page changes: a second
    // name of the page is moved over the backup, then the new text over the
    // page. A run killed at any step leaves the old page with the older or
    // the old backup, or the new page with the old backup.
    olderbackup older;
    if (!oldtexttobackup(name, backup, folder, old, probed, t, older, where)) continue;
    bool hadbackup = old.kind != entrykind::missing;
    // Then the new text over the page, by one rename (the old text keeps its
    // backup name).
    if (!fs().renamefile(t.name, name)) {
      int number = fs().systemerror();
      putbackolder(backup, older, hadbackup);
      abandon(t, number, where);
    }
    t.forget();
    if (older.swapped) {
      keepspare(folder, older.name, old);
    } else if (!older.name.empty()) {
      removeolder(older.name);
    }
    lookadd(look, backupkey);
    return;
  }
}

}  // namespace

void writefile(const std::string& name, std::string_view text, const callsite& where) {
  namestyle style = fs().names();
  if (style.windows && isdevicename(name)) return writedevice(name, text, where);
  // Other device names would take the text and keep nothing.
  if (style.windows && isreservedname(name)) raise(invalidname, where);
  if (name.empty()) raise(errnum::foldernotfound, where);

  std::string folder = folderof(name, style);
  folderlook& look = lookat(folder, style);
  std::size_t key = namekey(std::string_view(name).substr(lastcomponentstart(name, style)), style);
  temporaryfile t;
  if (!looksee(look, key)) {
    // Most likely a new page: its text gets its name in one step, once it is
    // complete, and only where no page is.
    t = createtemporary(folder, look, where);
    writewhole(t, text, where);
    if (placenew(t, name, where)) {
      lookadd(look, key);
      return;
    }
  }
  replacepage(name, text, folder, look, t, where);
  lookadd(look, key);
}

runlock::~runlock() {
  // The run ends with the last deletion it asked for.
  dropspares();
  realfilesystem().settle();
  releaseheld();
  if (running) --runs;
  if (file != nofile) fs().closehandle(file);
}

void runlock::take(const std::string& buildfile) {
  dropspares();
  realfilesystem().settle();
  releaseheld();
  {
    std::lock_guard<std::mutex> hold(lookguard);
    folderlooks().clear();
  }
  {
    std::lock_guard<std::mutex> hold(keptguard);
    keptreads.clear();
  }
  if (!running) ++runs;
  running = true;
  if (file != nofile) fs().closehandle(file);
  file = fs().lockexclusive(buildfile);
}

void deleteoldbackupsbehind(bool behind) { backupsbehind.store(behind, std::memory_order_relaxed); }

std::string backupname(std::string_view name) { return backupfor(name, fs().names()); }

bool fileexists(const std::string& name, const callsite& where) {
  switch (fs().findentry(name)) {
    case lookup::found: return true;
    case lookup::none: return false;
    case lookup::failed: break;
  }
  int number = fs().systemerror();
  if (isnotfound(number)) return false;
  raise(number, where);
}

}  // namespace vantrel
