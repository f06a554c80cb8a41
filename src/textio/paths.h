// Name and path rules shared by both platforms: the parts of the file and
// process services that are pure text work, kept apart from the system calls
// so that every platform runs the same code.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// How a platform writes file names.
struct namestyle {
  bool windows = false;  // drive letters, UNC names, "\" as separator, names without case
  char separator() const { return windows ? '\\' : '/'; }
  // Separators of path components when splitting off the last one: "/" on
  // POSIX; "\" and "/" on Windows, where the system takes both.
  bool splits(char c) const { return c == '/' || (windows && c == '\\'); }
};

// Position just after the last separator of name (0 when there is none).
std::size_t lastcomponentstart(std::string_view name, namestyle style);

// Whether the last component of name holds a wildcard (* or ?).
bool haswildcards(std::string_view name, namestyle style);

// Whether entry matches pattern, where * stands for any run of bytes and ? for
// exactly one. A name without a "." is compared as if it ended with one; the
// pattern may match with or without that ".". With foldcase both are compared
// by the lower-case mapping of the character classes.
bool namematches(std::string_view pattern, std::string_view entry, bool foldcase);

// name with the extension of its last component replaced by ".BAK", or ".BAK"
// appended when there is none. The extension begins at the last "."; a "."
// directly after another "." starts none.
std::string backupfor(std::string_view name, namestyle style);

// Whether name is a Windows device name: PRN, LPT1-9 or COM1-9 in any case,
// optionally followed by a colon.
bool isdevicename(std::string_view name);

// Whether the last component of name is one of the other names that Windows
// keeps for devices (CON, NUL, AUX, COM0-9, LPT0-9 and the like, in any case,
// also with an extension or trailing dots and blanks: `nul.txt`), which
// would swallow a page.
bool isreservedname(std::string_view name);

// The command line after the program name with the blanks before it skipped:
// the name ends at its closing double quote when it begins with one, otherwise
// at the next space.
std::string_view afterprogramname(std::string_view commandline);

// text without its leading blanks and tabs.
std::string_view skipblanks(std::string_view text);

// Removes ".", ".." and doubled separators in one scan from the left. A ".."
// with no earlier separator ends the reduction. On Windows a doubled separator
// at the very start stays (a network name).
void reducepath(std::string& full, namestyle style);

// The system facts that make a name absolute.
struct folderquery {
  std::function<std::string()> current;      // the current folder
  std::function<std::string(char)> ondrive;  // the current folder of a drive (Windows)
};

// The absolute, reduced path of name taken relative to dir (the current
// folder when dir is relative or empty). No length checks.
std::string joinpath(std::string_view dir, std::string_view name, namestyle style,
                     const folderquery& folders);

}  // namespace vantrel
