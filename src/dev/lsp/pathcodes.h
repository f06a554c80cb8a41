// The current folder of the language server, named as the file services name
// files (UTF-8; URIs carry the same). pathcodes_posix.cpp and
// pathcodes_win32.cpp implement it; the build picks one.
#pragma once

#include <string>

namespace vantrel::dev::lsp {

// Makes folder (a name as the file services take it) the current folder;
// false when the system refuses.
bool enterfolder(const std::string& folder);
// The current folder as the file services name it; empty when unknown.
std::string currentfolder();

}  // namespace vantrel::dev::lsp
