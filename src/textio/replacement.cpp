// Atomic replacement of a page and its backup, step by step. A new page
// gets its complete text in one step, where no page is. An existing one:
//   1. the new text, complete, under a temporary name with the page's access
//      (written over a spare where one fits);
//   2. the page's old text to the backup name: a second name for the page
//      (hard link, else a copy) moved over the backup, by the swap of names
//      that keeps the older backup as a spare where the system has it;
//   3. the new text over the page, by one rename;
//   4. the older backup kept as a spare, or deleted.
// A run killed at any step leaves (old page, older backup), (old page, old
// backup) or (new page, old backup), never the new page with the older
// backup; a page that cannot be replaced leaves both as they were.
#include "textio/replacement.h"

#include <cstdint>
#include <string>
#include <utility>

#include "textio/files.h"
#include "textio/filesystem.h"
#include "textio/folderlooks.h"
#include "textio/paths.h"
#include "textio/runstate.h"
#include "textio/spares.h"
#include "textio/temporaries.h"
#include "textio/writecheck.h"

namespace vantrel {

namespace {

using errnum::nametaken;
using errnum::nosuchoperation;

// ERROR_NOT_SAME_DEVICE, EXDEV.
constexpr int notsamedevice = errnum::system + 17;

// The not-found family: a missing file, folder, network path or share.
bool isnotfound(int number) {
  return number == errnum::filenotfound || number == errnum::foldernotfound ||
         number == errnum::networkpathnotfound || number == errnum::sharenotfound;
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

// A new file in folder, unnamed where the folder takes such files.
temporaryfile createtemporary(runstate& run, const std::string& folder, folderlook& look,
                              const callsite& where) {
  if (run.looks.mayunname(look)) {
    temporaryfile t({}, fs().createunnamed(folder));
    if (t.file != nofile) return t;
    // Not on this file system (or an error, which the named file repeats).
    run.looks.nounnamed(look);
  }
  return createnamed(folder, where);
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

// What the page's replacement takes the backup name to hold: nothing, an
// entry not asked about yet (found where the folder's look saw none), or the
// entry last asked about. The names of a folder may change under the run
// (another run makes or takes the backup): each step that finds them other
// than taken changes this.
enum class backupseen { free, unasked, asked };

// Where the older backup is while a page is replaced: nowhere (there was
// none), swapped to a temporary name (it becomes a spare once the page is
// replaced), or kept under a second name of its own (where names cannot be
// swapped) so that it can be put back.
struct olderbackup {
  std::string name;  // empty when there was none
  bool swapped = false;
};

// Moves keep, a second name of the page's old text, over the backup that
// exists: by the swap of the two names, which leaves the older backup at
// keep, in older; else by a rename after the older backup got a second name
// of its own. 0 when done (keep is then gone or older), else the error.
int swapoverbackup(const std::string& keep, const std::string& backup, const std::string& folder,
                   olderbackup& older) {
  if (fs().exchangefiles(keep, backup)) {
    older = {keep, true};
    return 0;
  }
  int number = fs().systemerror();
  if (number != nosuchoperation) return number;
  // Without the swap, the older backup gets a second name of its own first,
  // where it may be moved at all (on Windows: not held open without delete
  // sharing, which would keep that name too).
  if (!fs().mayreplace(backup)) return fs().systemerror();
  std::string second = nexttemporaryname(folder);
  if (fs().linkfile(backup, second)) older = {second, false};
  if (fs().renamefile(keep, backup)) {
    // Where the backup was another name of the page's file, the rename may
    // have left both names.
    fs().removefile(keep);
    return 0;
  }
  number = fs().systemerror();
  if (!older.name.empty()) fs().removefile(std::exchange(older.name, {}));
  return number;
}

// Step 2: puts the page's old text at the backup name while the page stays
// as it is. Where no backup is, the page's second name is made at the
// backup's in one step. A backup that turns up where none was seen is asked
// about first (into old), and one that may not be replaced is refused.
// False when the page has vanished.
bool oldtexttobackup(const std::string& name, const std::string& backup, const std::string& folder,
                     entryinfo& old, temporaryfile& t, olderbackup& older, const callsite& where) {
  backupseen seen = old.kind == entrykind::missing ? backupseen::free : backupseen::asked;
  for (int attempt = 0;; ++attempt) {
    if (attempt >= 4) abandon(t, nametaken, where);
    if (seen == backupseen::unasked) {
      if (!fs().queryentry(backup, old)) abandon(t, fs().systemerror(), where);
      if (int why = replacerefusal(old)) abandon(t, why, where);
      seen = old.kind == entrykind::missing ? backupseen::free : backupseen::asked;
    }
    bool there = seen == backupseen::asked;
    if (!there) {
      if (fs().linkfile(name, backup)) return true;
      int number = fs().systemerror();
      if (isnotfound(number)) return false;
      if (number == nametaken) {
        seen = backupseen::unasked;
        continue;
      }
    }
    std::string keep;
    if (!keepoldtext(name, folder, t, keep, where)) return false;
    int number = 0;
    if (!there) {
      if (fs().movetonew(keep, backup)) return true;
      number = fs().systemerror();
    } else {
      number = swapoverbackup(keep, backup, folder, older);
      if (number == 0) return true;
    }
    fs().removefile(keep);
    // The backup came or went meanwhile: the other way is tried.
    if (number == nametaken || isnotfound(number)) {
      seen = there ? backupseen::free : backupseen::unasked;
      continue;
    }
    abandon(t, number, where);
  }
}

// The page's own step failed after its old text went to the backup name:
// the older backup goes back there (or, where there was none, the backup
// name is taken off the old text, which the page still holds).
void putbackolder(const std::string& backup, olderbackup& older, const entryinfo& old) {
  if (older.swapped) {
    if (fs().exchangefiles(older.name, backup)) fs().removefile(older.name);
  } else if (!older.name.empty()) {
    fs().renamefile(older.name, backup);
  } else if (old.kind == entrykind::missing) {
    fs().removefile(backup);
  }
  older.name.clear();
}

// Step 1: the new text, complete, under a temporary name, with the page's
// access. The replacement needs the text under a name: an unnamed file would
// only cost one more step. A spare has the page's access already.
void newtextbeside(runstate& run, const std::string& folder, const entryinfo& page,
                   std::string_view text, temporaryfile& t, const callsite& where) {
  if (t.empty()) {
    if (!takespare(run, folder, page, t)) t = createnamed(folder, where);
    writewhole(t, text, where);
  }
  nametemporary(t, folder, where);
  if (!t.overwritten) fs().keepaccess(t.name, page);
}

// Step 3: the new text over the page, by one rename (the old text keeps its
// backup name); where that fails, the older backup is put back.
void newtextoverpage(const std::string& name, const std::string& backup, olderbackup& older,
                     const entryinfo& old, temporaryfile& t, const callsite& where) {
  if (!fs().renamefile(t.name, name)) {
    int number = fs().systemerror();
    putbackolder(backup, older, old);
    abandon(t, number, where);
  }
  t.forget();
}

// Step 4: the older backup, now under a temporary name, is kept as a spare
// (after a swap) or deleted.
void retireolder(runstate& run, const std::string& folder, const olderbackup& older,
                 const entryinfo& old) {
  if (older.swapped) {
    keepspare(run, folder, older.name, old);
  } else if (!older.name.empty()) {
    removeolder(run, older.name);
  }
}

// The page exists (or did at the folder's look): the protocol's steps, each
// checked against what the folder holds now. False when the page vanished
// before its old text had a second name; the write is then tried anew.
bool replaceexisting(runstate& run, const std::string& name, std::string_view text,
                     const std::string& folder, folderlook& look, const entryinfo& page,
                     temporaryfile& t, const callsite& where) {
  namestyle style = fs().names();
  if (int why = replacerefusal(page)) abandon(t, why, where);
  std::string backup = backupname(name);
  if (backup.size() > maxnamelength) abandon(t, errnum::nametoolong, where);
  // A page whose backup name is its own name (index.BAK) keeps no backup;
  // it is replaced whole.
  bool ownbackup = samename(backup, name, style);
  std::size_t backuphash = lastnamehash(backup, style);
  // A backup the folder's look did not see is taken to be missing: the
  // rename to its name refuses a taken name by itself.
  entryinfo old;
  if (!ownbackup && run.looks.sees(look, backuphash)) {
    if (!fs().queryentry(backup, old)) abandon(t, fs().systemerror(), where);
    if (int why = replacerefusal(old)) abandon(t, why, where);
  }
  if (!fs().mayreplace(name)) abandon(t, fs().systemerror(), where);

  newtextbeside(run, folder, page, text, t, where);
  if (ownbackup) {
    if (!fs().renamefile(t.name, name)) abandon(t, fs().systemerror(), where);
    t.forget();
    return true;
  }
  olderbackup older;
  if (!oldtexttobackup(name, backup, folder, old, t, older, where)) return false;
  newtextoverpage(name, backup, older, old, t, where);
  retireolder(run, folder, older, old);
  run.looks.add(look, backuphash);
  return true;
}

// Writes the page, which exists or did at the folder's look; t may hold its
// complete text already.
void replacepage(runstate& run, const std::string& name, std::string_view text,
                 const std::string& folder, folderlook& look, temporaryfile& t,
                 const callsite& where) {
  for (int round = 0;; ++round) {
    // Names that keep vanishing (another process at work in the folder) end
    // the write after a few rounds, never in a loop.
    if (round >= 16) abandon(t, errnum::filenotfound, where);
    entryinfo page;
    if (!fs().queryentry(name, page)) abandon(t, fs().systemerror(), where);
    if (page.kind != entrykind::missing) {
      if (replaceexisting(run, name, text, folder, look, page, t, where)) return;
      continue;
    }
    // Gone meanwhile, or never there: simply written.
    if (t.empty()) {
      t = createtemporary(run, folder, look, where);
      writewhole(t, text, where);
    }
    if (placenew(t, name, where)) return;
    if (round >= 10) abandon(t, nametaken, where);
  }
}

}  // namespace

void writepage(runstate& run, const std::string& name, std::string_view text,
               const callsite& where) {
  namestyle style = fs().names();
  std::string folder = folderof(name, style);
  folderlook& look = run.looks.lookat(folder, style);
  std::size_t hash = lastnamehash(name, style);
  temporaryfile t;
  if (!run.looks.sees(look, hash)) {
    // Most likely a new page: its text gets its name in one step, once it is
    // complete, and only where no page is.
    t = createtemporary(run, folder, look, where);
    writewhole(t, text, where);
    if (placenew(t, name, where)) {
      run.looks.add(look, hash);
      return;
    }
  }
  replacepage(run, name, text, folder, look, t, where);
  run.looks.add(look, hash);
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

}  // namespace vantrel
