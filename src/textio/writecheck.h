// Whether writing a page would fail, and why: the rules writefile refuses a
// page by, in one place, so that a check that writes nothing answers as the
// write itself would.
#pragma once

#include <string>
#include <string_view>

#include "textio/filesystem.h"
#include "textio/paths.h"

namespace vantrel {

// The folder part of name (up to and with its last separator; a drive
// "C:"), where a temporary file beside it goes; empty for the current folder.
std::string folderof(std::string_view name, namestyle style);

// Whether two names denote the same file by their spelling: byte for byte on
// POSIX, without regard to case on Windows.
bool samename(std::string_view a, std::string_view b, namestyle style);

// Why an existing entry may not be replaced by a page (or a backup by the
// page's old text): 7005 for a folder, a device or a read-only file; 0 when
// it may, or when the entry is missing.
int replacerefusal(const entryinfo& info);

// What stops a write, as far as the entries on the disk tell now.
struct writerefusal {
  enum class stopper { none, name, folder, page, backup };
  int number = 0;              // the error writefile would raise; 0 for none
  stopper by = stopper::none;  // which entry refuses
  std::string entry;           // its name (the folder, page or backup name)
  entryinfo info;              // what it is, when it exists
};

// Why writefile(name, ...) would fail now before writing a byte: a reserved
// name (7123), a missing folder (7003), a page or backup that may not be
// replaced (7005), a backup name too long (1135), or the error of asking the
// system about one of them. Number 0 when nothing on the disk stops the
// write (it may still fail on its way, when the disk is full, say). Asks the
// current file system, changes nothing. Safe on several threads at once.
writerefusal whywritefails(const std::string& name);

}  // namespace vantrel
