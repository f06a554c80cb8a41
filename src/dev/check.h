// vantrel-dev check: the whole run of vantrel on a site, every page assembled
// and passed through the three passes, but no page written; every mistake
// found is reported once with its file, line and column.
#pragma once

#include <string>
#include <vector>

namespace vantrel::dev {

enum class reportformat { text, json };

struct checkoptions {
  std::vector<std::string> buildfile;  // the words of the build-file name
  bool strict = false;                 // warnings count as errors
  reportformat format = reportformat::text;
  bool unreached = false;  // notes for fragments and elements no page reaches
};

// Checks the site in the current folder and writes the report. The exit
// status: 0 without errors, 1 with errors (with strict, warnings too).
int runcheck(const checkoptions& options);

}  // namespace vantrel::dev
