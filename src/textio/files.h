// Whole-file reading and writing, and the existence test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textio/error.h"
#include "textio/filesystem.h"

namespace vantrel {

struct runstate;

// The whole file with every CR dropped; the text ends at a NUL byte.
// Raises 7002 (missing), 7003 (missing folder), 7005 (a folder, no right),
// 7032 (locked). During a run (while a runlock is held), a small file read
// before is read again only when its status (size, times, identity) has
// changed since. Safe on several threads at once.
std::string readfile(const std::string& name, const callsite& where = callsite::current());

// Makes the file hold exactly text, every LF written as CR LF. An existing
// file of that name is kept under its backup name (extension replaced by
// ".BAK"), replacing an older backup. The new text goes to a temporary file
// first, so a failed write leaves the page and its backup as they were.
// Raises 7005 for a read-only page, 7003 for a missing folder, 7112 for a full
// disk, 1135 for a backup name over 255 bytes.
// Several threads may write at once, each its own pages: the writes of one
// name must come from one thread at a time, in their order.
void writefile(const std::string& name, std::string_view text,
               const callsite& where = callsite::current());

// One run of the program over a build file. While it lasts, another run that
// takes the same build file waits (the file is locked, its bytes stay
// readable). Taking it also begins the run: what earlier runs in this process
// learnt about page folders and files read is forgotten. During a run, old
// backups are deleted on other threads; its end waits for them. The lock
// owns the run's state (what it learnt, its spares, its held files) from its
// take to its end.
class runlock {
 public:
  runlock();
  runlock(const runlock&) = delete;
  runlock& operator=(const runlock&) = delete;
  ~runlock();
  // Waits for the lock on the build file; a build file that cannot be opened
  // locks nothing.
  void take(const std::string& buildfile);

 private:
  std::intptr_t file = -1;
  std::unique_ptr<runstate> state_;
  runstate* previous_ = nullptr;  // the run in progress when this one began
};

// Whether old backups are deleted on other threads during a run (the
// default) or each at once by the write that replaced it: a run that builds
// on one thread only makes every system call on that thread.
void deleteoldbackupsbehind(bool behind);

// The status of the regular file name now, in one system call: false when it
// is no regular file, is missing or cannot be asked about. Two equal
// statuses of one name mean the file has not changed in between.
bool statusof(const std::string& name, filestatus& status);

// The backup name of a page: the extension of the last path component
// replaced by ".BAK", or ".BAK" appended when there is none.
std::string backupname(std::string_view name);

// Whether name denotes an existing directory entry (file or folder); the last
// component may hold the wildcards * and ?. A missing entry or folder finds
// nothing; other system errors are raised.
bool fileexists(const std::string& name, const callsite& where = callsite::current());

}  // namespace vantrel
