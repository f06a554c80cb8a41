// The console: standard output, unbuffered, in call order.
#pragma once

#include <string>
#include <string_view>

#include "textio/error.h"

namespace vantrel {

// Writes text to standard output at once; every line feed becomes CR LF on
// Windows and stays LF on POSIX. Raises 7000 plus the system error on failure.
void write(std::string_view text, const callsite& where = callsite::current());

// While a sink is set, console text goes to it instead of standard output
// (vantrel-dev check keeps the run's own lines out of its report). nullptr,
// the default, is standard output.
using consolesink = void (*)(std::string_view text);
void setconsolesink(consolesink sink);

// While a capture is set on a thread, that thread's console text is appended
// to it, unconverted, instead of being written: the build loop prints each
// statement's text itself, in statement order. nullptr ends the capture.
void setconsolecapture(std::string* into);

}  // namespace vantrel
