// vantrel-dev check: the whole run of vantrel on a site, every page assembled
// and passed through the three passes, but no page written; every mistake
// found is reported once with its file, line and column.
#pragma once

#include <string>
#include <vector>

#include "dev/findings.h"

namespace vantrel::dev {

enum class reportformat { text, json };

struct checkoptions {
  std::vector<std::string> buildfile;  // the words of the build-file name
  bool strict = false;                 // warnings count as errors
  reportformat format = reportformat::text;
  bool unreached = false;  // notes for fragments and elements no page reaches
};

// What a check found, and the build file it read (as the findings name it).
struct checkresult {
  findinglist findings;
  std::string buildfile;
};

// Checks the site in the current folder as vantrel would build it, through
// the current file system (textio/filesystem.h: an overlay of unsaved texts
// is seen as the files), and writes nothing: console text of the loaders is
// dropped while it runs. Raises std::bad_alloc when memory runs out. Not for
// two threads at once (the console sink is the process's). The pages are
// checked side by side, so the file system in place is called from several
// threads at once and must be safe for that (the real one is).
checkresult collectfindings(const checkoptions& options);

// collectfindings, then the report written to the console. The exit
// status: 0 without errors, 1 with errors (with strict, warnings too).
int runcheck(const checkoptions& options);

}  // namespace vantrel::dev
