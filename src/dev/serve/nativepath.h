// Names as std::filesystem and the C library take them. On Windows the
// library reads a narrow name in neither UTF-8 nor the ANSI code page, so a
// name goes to it in UTF-16 by the program's own rule for names (UTF-8 where
// valid, else the ANSI code page; textio/winnames.h), as vantrel's own file
// calls do; a path's string() comes back in UTF-8. Elsewhere the bytes are
// the name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "textio/winnames.h"
#endif

namespace vantrel::dev {

inline std::filesystem::path nativepath(std::string_view name) {
#ifdef _WIN32
  return std::filesystem::path(winnames::widen(name));
#else
  return std::filesystem::path(name);
#endif
}

// fopen for reading bytes.
inline std::FILE* openbytes(const std::string& name) {
#ifdef _WIN32
  return ::_wfopen(winnames::widen(name).c_str(), L"rb");
#else
  return std::fopen(name.c_str(), "rb");
#endif
}

// The program's arguments: on Windows in UTF-8 from the system's UTF-16
// command line (argv holds them in the ANSI code page), elsewhere argv's.
#ifdef _WIN32
// The command line's arguments as the C runtime splits them, program name
// first, in UTF-8 (devplatform_win32.cpp).
std::vector<std::string> commandlinearguments();
#endif

inline std::vector<std::string> programarguments(int argc, char** argv) {
#ifdef _WIN32
  std::vector<std::string> args = commandlinearguments();
  if (args.size() == static_cast<std::size_t>(argc)) return args;
#endif
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace vantrel::dev
