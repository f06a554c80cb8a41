// The one interface to the operating system. platform_posix.cpp and
// platform_win32.cpp implement it; the build picks one. Nothing outside
// src/textio/ includes this header.
#pragma once

#include <string_view>

namespace vantrel::platform {

// Letter class and case partners of one byte by the system's code page
// (the ANSI code page on Windows, a fixed Windows-1252 table on POSIX).
struct bytecase {
  bool upper = false;
  bool lower = false;
  unsigned char toupper = 0;
  unsigned char tolower = 0;
};
bytecase classifybyte(unsigned char b);

// Whether the console writes a line feed as CR LF (Windows) or LF (POSIX).
bool consolecrlf();

// Sends bytes to standard output at once. Returns false on failure and sets
// the error number of systemerror().
bool consolewrite(std::string_view bytes);

// The error number (7000 + the Windows error) of the last failed system call.
int systemerror();

}  // namespace vantrel::platform
