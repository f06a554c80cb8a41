// What each build statement reads or looks for, known from running the
// program's own loaders and page assembly on it in this process (nothing
// written, console text dropped): every name a statement opens, asks the
// status of or looks for, found or not. A file a statement never named
// cannot change its page, so this decides which statements a change builds.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facts/records.h"

namespace vantrel::dev {

struct statementinputs {
  buildrec statement;                     // as the build file gives it
  std::string output;                     // its page, by casekey of the absolute name
  std::unordered_set<std::string> names;  // by casekey of the absolute name
  std::vector<std::string> folders;       // looked at whole (a wildcard, a listing)
};

// The statements that read each name and that write each page, and those
// that read whole folders: ten thousand statements are asked about at every
// change, so this is made once after each recording.
struct readersindex {
  std::unordered_map<std::string, std::vector<std::size_t>> readers;
  std::unordered_map<std::string, std::vector<std::size_t>> writers;
  std::vector<std::size_t> folderreaders;
};

struct siteinputs {
  bool complete = false;  // false: the build file could not be read, or a page ended the run
  std::vector<statementinputs> statements;  // in statement order
  readersindex index;
};

// Runs the start-up and every statement of the site in sitefolder (the
// process's current folder) with the build-file argument as vantrel takes
// it, and records their inputs; rerecord does so for the statements which
// only. Not for two threads at once; the console is silenced meanwhile.
siteinputs recordinputs(const std::string& sitefolder, const std::string& buildfile);
void rerecord(siteinputs& inputs, const std::string& sitefolder, const std::string& buildfile,
              const std::vector<std::size_t>& which);

// Which statements a set of changed files (absolute names) builds: those
// that read one of them, those that write the same page as one of those,
// and those that read a page one of those writes, and so on, in statement
// order. False when a changed file is read by no statement (the caller
// then builds the whole site).
bool affectedstatements(const siteinputs& inputs, const std::vector<std::string>& changed,
                        std::vector<std::size_t>& which);

// The statements among which that must run before the pages of first are
// right: first itself and what it reads of the other statements' pages,
// kept in statement order.
std::vector<std::size_t> closurefor(const siteinputs& inputs, const std::vector<std::size_t>& which,
                                    const std::vector<std::size_t>& first);

// A build file of the given statements, one line each, that the term
// reader reads back as exactly these records.
std::string buildtext(const siteinputs& inputs, const std::vector<std::size_t>& which);

}  // namespace vantrel::dev
