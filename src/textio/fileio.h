// Byte work shared by whole-file and line reading. Internal to src/textio/.
#pragma once

#include <cstddef>
#include <string>

#include "textio/error.h"
#include "textio/platform.h"

namespace vantrel {

// Removes every CR from the bytes in place; returns the new count.
std::size_t dropcr(char* data, std::size_t size);

// Opens an existing file for reading, other readers allowed; raises the
// system's error (7002 missing, 7003 missing folder, 7005 a folder or no right,
// 7032 locked).
platform::filehandle openforreading(const std::string& name, const callsite& where);

}  // namespace vantrel
