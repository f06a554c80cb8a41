// Atomic replacement: how a page gets its new text so that at every moment
// it holds its whole old or whole new text, and its backup name the page's
// previous text before the page changes. This is where the backup protocol
// lives (docs/robustness.md describes it). Internal to src/textio/.
#pragma once

#include <string>
#include <string_view>

#include "textio/error.h"

namespace vantrel {

struct runstate;

// Writes text (every LF as CR LF) as the file name, a page that is new or
// replaced with its old text kept under its backup name; the work of
// writefile once the name itself is known to be one a page may have.
void writepage(runstate& run, const std::string& name, std::string_view text,
               const callsite& where);

// Writes text (every LF as CR LF) to the Windows device name.
void writedevice(const std::string& name, std::string_view text, const callsite& where);

}  // namespace vantrel
