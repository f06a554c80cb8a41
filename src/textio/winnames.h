// Names between the program's bytes and the UTF-16 of the Windows system
// calls (Windows only). A name's bytes are read as UTF-8 where they are valid
// UTF-8, otherwise by the ANSI code page, each part between separators on
// its own: a folder the system named in UTF-8 and a page name from a line
// file saved in the old code page still make one path. What the system
// names (folders, the command line, entries, changes) comes back as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::winnames {

// The UTF-16 spelling of the bytes, by the rule above; line feeds separate
// parts as path separators do, so that console text converts line by line.
std::wstring widen(std::string_view bytes);

// UTF-8 of UTF-16 text from the system (an unpaired surrogate becomes U+FFFD).
std::string narrow(std::wstring_view text);

// Whether the bytes are valid UTF-8 (ASCII is).
bool isutf8(std::string_view bytes);

}  // namespace vantrel::winnames
