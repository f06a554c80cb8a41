// The process: command line, folders, path joining, start-up and the fatal end.
#pragma once

#include <string>
#include <string_view>

#include "textio/error.h"

namespace vantrel {

// Start-up of the services: the platform (POSIX keeps argv), the character
// classes and case mappings, the console. Called once, first thing in main.
void startservices(int argc, char** argv);

// The command-line text after the program name, leading blanks and tabs
// skipped; trailing blanks and quotes stay. Empty when there are no arguments.
std::string comline();

struct syspathresult {
  std::string dir;   // the program's folder, with its trailing separator
  std::string name;  // the program's file name
};

// The folder and file name of the running executable.
syspathresult syspath();

// The current folder as an absolute path, without a trailing separator except
// for a root.
std::string disk();

// An absolute, reduced path for name taken relative to dir (the current folder
// when dir is relative or empty). Raises 1135 for names of 256 bytes or more.
std::string filenamepath(std::string_view dir, std::string_view name,
                         const callsite& where = callsite::current());

// Writes the fatal-error report for the error, with the position it carries,
// and returns the exit status (the error number).
int fatalreport(const vantrelerror& error);

}  // namespace vantrel
