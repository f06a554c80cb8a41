// Text nodes and "@" include files.
#pragma once

#include <string>
#include <string_view>

#include "facts/observer.h"

namespace vantrel {

// Appends the text for the page to out: the content of the include file for
// "@name" (after a UTF-8 byte-order mark at its start), the text itself
// otherwise. Never fails.
void gettextoutput(std::string& out, std::string_view text, observer* watch = nullptr);

// The content of the include file: the name as given (relative to the current
// folder) first, then the templates folder beside the program. Empty text and
// the line "File % missing. Can't be included!" when neither can be read,
// which the onlooker, if any, is told of.
std::string getexistfile(std::string_view name, observer* watch = nullptr);

}  // namespace vantrel
