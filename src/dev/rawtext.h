// The mistakes of a line file's bytes that no loader sees.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/checkkinds.h"
#include "dev/findings.h"
#include "dev/sourcefiles.h"

namespace vantrel::dev {

// Makes a finding at a place of a file, with the line shown when showline.
using findingmaker =
    std::function<finding(severity level, const std::string& file, place p, std::string code,
                          std::string message, std::string hint, bool showline)>;

// A byte-order mark (a note), CRs that end lines alone, and lines that begin
// with blanks or tabs, in the file of kind whose text the loader read as
// text; the file's bytes are read again (through the file seam) only when
// they are not that text.
std::vector<finding> findrawmistakes(filekind kind, const std::string& file, std::string_view text,
                                     const findingmaker& make);

}  // namespace vantrel::dev
