// The console: standard output, unbuffered, in call order.
#pragma once

#include <string_view>

#include "textio/error.h"

namespace vantrel {

// Writes text to standard output at once; every line feed becomes CR LF on
// Windows and stays LF on POSIX. Raises 7000 plus the system error on failure.
void write(std::string_view text, const callsite& where = callsite::current());

}  // namespace vantrel
