// Temporary files beside the pages: their names (`.~vt<process>-<n>.tmp`),
// how a name is told to be one, the file that holds a new text before it
// takes a page's name, and the text written into it with every LF as CR LF.
// Internal to src/textio/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "textio/error.h"
#include "textio/filesystem.h"

namespace vantrel {

// A file that holds a new text before it takes a page's name: unnamed (it
// vanishes with the process) where the system has such files, else under a
// name of its own, which a later run removes when its run is gone.
// It removes itself (closes its file, deletes its name) when it goes, unless
// it was forgotten: once it is the page, or holds an old text that must stay.
struct temporaryfile {
  std::string name;  // empty while unnamed
  filehandle file = nofile;
  // It held an older text (a spare) of oldsize bytes, which the new one is
  // written over.
  bool overwritten = false;
  std::uint64_t oldsize = 0;

  temporaryfile() = default;
  temporaryfile(std::string n, filehandle f) : name(std::move(n)), file(f) {}
  temporaryfile(temporaryfile&& other) noexcept;
  temporaryfile& operator=(temporaryfile&& other) noexcept;
  temporaryfile(const temporaryfile&) = delete;
  temporaryfile& operator=(const temporaryfile&) = delete;
  ~temporaryfile() { discard(); }

  // Whether it has neither a file nor a name yet.
  bool empty() const { return file == nofile && name.empty(); }
  // Removes what is left of it.
  void discard();
  // Leaves its name and file alone from now on.
  void forget();
};

// Removes what the temporary file left and raises number.
[[noreturn]] void abandon(temporaryfile& t, int number, const callsite& where);

// The process number in a temporary name of this program, or 0 when entry is
// no such name.
unsigned long leftoverprocess(std::string_view entry);

// The name of the file that a run holds in each folder it writes into while
// it lasts: `.~vt<run>-0.tmp`, the count no temporary name has.
std::string alivename(const std::string& folder, unsigned long run);

// A name for a temporary file in folder that this process has not used, on
// any thread.
std::string nexttemporaryname(const std::string& folder);

// Whether this process has named any temporary file yet.
bool namedtemporaries();

// Writes text with every LF as CR LF; the bytes written are added to written.
bool writecrlf(filehandle f, std::string_view text, std::uint64_t& written);

}  // namespace vantrel
