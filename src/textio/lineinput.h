// Line-by-line reading through named input handles. Each thread has its own
// handles and its own current input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "textio/error.h"

namespace vantrel {

// The named slots for open input files. The loaders use one, the settings
// reader the other; standard input is the current input at start-up.
enum class inputhandle { standard, loader, reader };

// Opens the existing file for reading on the handle, with the errors of
// readfile; raises 1101 when the handle is already open. Reading starts after
// a UTF-8 byte-order mark at the very start of the file.
void openinput(inputhandle h, const std::string& name, const callsite& where = callsite::current());

// Opens the file on the handle as openinput does when it exists (fileexists);
// false, with the handle left closed, when it does not.
bool openinputifexists(inputhandle h, const std::string& name,
                       const callsite& where = callsite::current());

// The same for a file whose size a status call has just told: once that many
// bytes are read the file has ended, without a read that returns nothing. A
// file that has grown meanwhile is read to its end all the same.
bool openinputifexists(inputhandle h, const std::string& name, std::uint64_t size,
                       const callsite& where = callsite::current());

// Makes the handle the current input; raises 1104 when it is not open.
void setinput(inputhandle h, const callsite& where = callsite::current());

// The next line of the current input without its line end; CRs never reach
// it and a NUL byte ends it. Nothing when no byte is left.
std::optional<std::string> readline(const callsite& where = callsite::current());

// The same line into the caller's buffer, whose room is kept from line to
// line; false, with the buffer empty, when no byte is left.
bool readline(std::string& line, const callsite& where = callsite::current());

// Appends every byte left on the current input to text, without its CRs
// (NUL bytes stay: where a line ends is the reader's to say).
void readrest(std::string& text, const callsite& where = callsite::current());

// Closes the handle; standard input becomes current again if it was current.
// Closing a closed handle does nothing.
void closefile(inputhandle h);

}  // namespace vantrel
