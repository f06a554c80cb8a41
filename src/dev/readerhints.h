// What a check says about a line a loader could not read: the error's text
// from the error table, and a hint from the bytes around the stop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dev/checkkinds.h"

namespace vantrel::dev {

// The error table's text for number, as a clause: "a quoted text was expected".
std::string errortext(int number);

// What a reader error code says about a line of a file of kind.
std::string readermeaning(int code, filekind kind);

// What to do about a line of a file of kind that the reader stopped in with
// code, at offset of source (the file's text as the loader read it).
std::string readerhint(int code, std::string_view source, std::size_t offset, filekind kind);

}  // namespace vantrel::dev
