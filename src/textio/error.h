// Numbered run-time errors: one exception type, raised through one function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace vantrel {

// Every error number the program raises or tells apart, each under one
// name; the fatal report's text of those with a message of their own is in
// errormessages below. Operating-system errors are 7000 plus the Windows
// error number.
namespace errnum {
inline constexpr int outofmemory = 1001;
inline constexpr int readrange = 1031;  // the term reader's codes: 1031 to 1409
inline constexpr int readleftover = 1047;
inline constexpr int handleopen = 1101;
inline constexpr int handlenotopen = 1104;
inline constexpr int toomanyargs = 1109;
inline constexpr int nametoolong = 1135;
inline constexpr int formatmemory = 1140;
inline constexpr int readnodigit = 1401;
inline constexpr int readnotext = 1403;
inline constexpr int readnolist = 1405;
inline constexpr int readlistsep = 1406;
inline constexpr int readunknownname = 1407;
inline constexpr int readnoparen = 1408;
inline constexpr int readfieldsep = 1409;
inline constexpr int toomanyblanks = 1602;
inline constexpr int system = 7000;
inline constexpr int filenotfound = 7002;
inline constexpr int foldernotfound = 7003;
inline constexpr int toomanyopenfiles = 7004;
inline constexpr int accessdenied = 7005;
inline constexpr int invalidhandle = 7006;
inline constexpr int systemmemory = 7008;
inline constexpr int filelocked = 7032;
inline constexpr int nosuchoperation = 7050;
inline constexpr int networkpathnotfound = 7053;
inline constexpr int sharenotfound = 7067;
inline constexpr int nametaken = 7080;
inline constexpr int diskfull = 7112;
inline constexpr int invalidname = 7123;
inline constexpr int systemnametoolong = 7206;
}  // namespace errnum

struct errormessage {
  int number;
  const char* text;
};

// The message of the fatal-error report for each number that has one of its
// own; any other system error is "Operating system error <n>", any other
// number "Run-time error <number>".
inline constexpr errormessage errormessages[] = {
    {errnum::outofmemory, "Out of memory"},
    {errnum::readrange, "Number out of range"},
    {errnum::readleftover, "Unexpected text after the record"},
    {errnum::handleopen, "The input file handle is already open"},
    {errnum::handlenotopen, "The input file handle is not open"},
    {errnum::toomanyargs, "More arguments than placeholders in a format"},
    {errnum::nametoolong, "File name or path too long"},
    {errnum::formatmemory, "Out of memory while formatting"},
    {errnum::readnodigit, "A number was expected"},
    {errnum::readnotext, "A quoted text was expected"},
    {errnum::readnolist, "A list was expected"},
    {errnum::readlistsep, "A comma or ] was expected after a list element"},
    {errnum::readunknownname, "Unknown record name"},
    {errnum::readnoparen, "( was expected after the record name"},
    {errnum::readfieldsep, "A comma or ) was expected after a record field"},
    {errnum::toomanyblanks, "Too many blanks for an indentation"},
    {errnum::system, "Operating system error"},
    {errnum::filenotfound, "File not found"},
    {errnum::foldernotfound, "Folder not found"},
    {errnum::toomanyopenfiles, "Too many open files"},
    {errnum::accessdenied, "Access denied"},
    {errnum::systemmemory, "Not enough memory"},
    {errnum::filelocked, "The file is in use by another process"},
    {errnum::nametaken, "The file already exists"},
    {errnum::diskfull, "The disk is full"},
    {errnum::invalidname, "Invalid file name"},
    {errnum::systemnametoolong, "File name too long"},
};

// The message of the fatal-error report for the number.
std::string errormessagefor(int number);

// The longest file name or path the program's own joins and backup names
// allow; one byte more gives nametoolong.
inline constexpr std::size_t maxnamelength = 255;

// The call site of a service, passed down so that an error reports the
// position of the call that raised it. Like std::source_location, but built
// from the compiler builtins that GCC and Clang both have, since Clang 14
// cannot build std::source_location from GCC 12's library.
struct callsite {
  const char* file;
  unsigned linenumber;
  static constexpr callsite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return linenumber; }
};

// A numbered error on its way to the nearest guard.
class vantrelerror : public std::exception {
 public:
  vantrelerror(int number, std::uint32_t position);
  int number() const { return number_; }
  std::uint32_t position() const { return position_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int number_;
  std::uint32_t position_;
  std::string text_;
};

// The record of the last error raised; it keeps its values until the next one.
struct lasterrorrecord {
  int number = 0;
  std::string module;
  std::string include;  // always empty in this program
  std::uint32_t position = 0;
};

// The fixed position number of a call site: stable for a given build.
std::uint32_t positionof(const callsite& where);

// Records the error as the last error and throws it. The only way to raise.
[[noreturn]] void raise(int number, const callsite& where);

// The last-error record; all zero before any error.
lasterrorrecord lasterror();

// The module identifier shown in the fatal-error report.
inline constexpr const char* moduleidentifier = "VANTREL";

}  // namespace vantrel
