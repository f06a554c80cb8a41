// The findings of `vantrel-dev check --format json`, read tolerantly.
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

}  // namespace vantrel::dev
