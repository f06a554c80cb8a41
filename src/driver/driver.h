// The program driver: start-up, the build loop over build statements, the end.
#pragma once

#include <string>
#include <string_view>

#include "driver/loaders.h"
#include "facts/factstore.h"
#include "textio/files.h"

namespace vantrel {

// The whole run: start the services, run main, and return the exit status
// (0 for every normal end, the error number for an error no guard catches).
int runprogram(int argc, char** argv);

// Start-up: banner, build-file choice, the lock on the build file (held by
// lock until the run ends), build file, singletons and settings. False when
// the build file or the singletons file could not be read.
bool processargs(factstore& facts, loadstate& loading, runlock& lock);

// The build file named by the command-line text; writes the message naming it.
std::string getbuildfilename(std::string_view commandline);

// name with ".vant.txt" appended unless it already ends so (case-sensitive).
std::string extend(std::string_view name);

// The build loop: takes every build statement from the store, oldest first,
// and builds each into its page (a failed statement is abandoned). Pages are
// rendered side by side, and written and reported exactly as if one
// statement ran after another (driver/schedule.h).
void buildloop(factstore& facts, loadstate& loading);

// Start-up, then every build statement in file order, each into one page.
void runmain(factstore& facts);

}  // namespace vantrel
