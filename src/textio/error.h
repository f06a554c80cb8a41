// Numbered run-time errors: one exception type, raised through one function.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vantrel {

// Error numbers the services raise themselves; operating-system errors are
// 7000 plus the Windows error number.
namespace errnum {
inline constexpr int outofmemory = 1001;
inline constexpr int handleopen = 1101;
inline constexpr int handlewriting = 1102;
inline constexpr int handlenotopen = 1104;
inline constexpr int handlenotopeneof = 1107;
inline constexpr int toomanyargs = 1109;
inline constexpr int nametoolong = 1135;
inline constexpr int formatmemory = 1140;
inline constexpr int toomanyblanks = 1602;
inline constexpr int system = 7000;
inline constexpr int filenotfound = 7002;
inline constexpr int foldernotfound = 7003;
inline constexpr int accessdenied = 7005;
inline constexpr int filelocked = 7032;
inline constexpr int diskfull = 7112;
}  // namespace errnum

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
