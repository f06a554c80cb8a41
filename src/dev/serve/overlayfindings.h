// The findings as the overlay of `vantrel-dev serve` shows them: read
// tolerantly from the output of `vantrel-dev check --format json`, with the
// lines they name. (dev/findings.h is the check's own list that writes them.)
#pragma once

#include <string>
#include <string_view>

namespace vantrel::dev {

// The findings in check's output as one JSON array of objects with file,
// line, column, severity, code, message and pages, each filled in. The
// output may be an array of findings or an object with a "findings" array;
// text before or after it is passed over; anything unreadable counts as no
// findings.
std::string readfindings(std::string_view output);

// The findings with what the overlay shows beside them: for each that names
// a line of a file of the site folder, "path" (the file's absolute name,
// for an editor's link), "source" (the line, cut around the column when it
// is long) and "caret" (the column in it, from 1).
std::string addsourcelines(const std::string& findings, const std::string& sitefolder);

}  // namespace vantrel::dev
