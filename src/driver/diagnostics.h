// Settings from the file beside the program, error lines and debug traces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "facts/factstore.h"
#include "textio/error.h"
#include "textio/format.h"

namespace vantrel {

// Loads vantrel.settings.txt from the program's folder; the last record of a
// kind wins. Never fails and never writes: a missing file or a bad line just
// leaves the settings from there on as they were.
void dosettings(factstore& facts, std::string_view programfolder);

// Writes a debug trace, only when the debug setting is exactly 1.
void dwritef(const factstore& facts, fmtstring fmt);
void dwritef(const factstore& facts, fmtstring fmt, std::string_view argument);

// Writes "Error % when processing % (Source position: %)" for the error (its
// number and the position it carries) and the what-text. The caller then
// gives up the step it guards.
void efail(const vantrelerror& error, std::string_view what);

}  // namespace vantrel
