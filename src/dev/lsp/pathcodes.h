// File names between the protocol and the system: URIs carry UTF-8, as the
// file services' names do on every system.
// pathcodes_posix.cpp and pathcodes_win32.cpp implement it; the build picks one.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::dev::lsp {

// A UTF-8 name as the file services take it (the same bytes).
std::string systemname(std::string_view utf8);

// A name of the file services in UTF-8 (the reverse of systemname).
std::string utf8name(std::string_view name);

// Makes folder (a name as the file services take it) the current folder;
// false when the system refuses.
bool enterfolder(const std::string& folder);
// The current folder as the file services name it; empty when unknown.
std::string currentfolder();

}  // namespace vantrel::dev::lsp
