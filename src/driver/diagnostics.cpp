/*
 * Loads settings without letting a numbered error out, and writes traces and error lines through
 * the formatter.
 */
#include "driver/diagnostics.h"

#include "facts/termreader.h"
#include "textio/process.h"
#include "textio/sitenames.h"

namespace vantrel {

void dosettings(factstore& facts, std::string_view programfolder) {
  try {
    loadrecords(facts, filenamepath(programfolder, std::string(settingsfile)));
  } catch (const vantrelerror&) {
    // A missing or bad settings file leaves the defaults, silently.
  }
}

// The call position travels inside fmt, so writefargs gets the place of the trace and not of this
// function.
void dwritef(const factstore& facts, fmtstring fmt) {
  if (facts.debug == 1) writefargs(fmt.text, {}, fmt.where);
}

void dwritef(const factstore& facts, fmtstring fmt, std::string_view argument) {
  if (facts.debug == 1) writefargs(fmt.text, {fmtarg(argument)}, fmt.where);
}

// Only writes the line and returns; stopping the failed step is left to the caller.
void efail(const vantrelerror& error, std::string_view what) {
  writef("Error % when processing % (Source position: %)\n", error.number(), what,
         error.position());
}

}  // namespace vantrel
