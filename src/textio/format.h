// format and writef: placeholders filled with string and whole-number arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "textio/error.h"

namespace vantrel {

// One argument with the kind that decides its default and accepted letters.
struct fmtarg {
  enum class kind { string, integer, unsignedint, shortint, character };
  kind k;
  std::string_view text;  // string arguments
  std::int64_t number;    // whole-number arguments, taken as 32-bit values

  fmtarg(std::string_view s) : k(kind::string), text(s), number(0) {}
  fmtarg(const std::string& s) : k(kind::string), text(s), number(0) {}
  fmtarg(const char* s) : k(kind::string), text(s), number(0) {}
  fmtarg(int n) : k(kind::integer), number(n) {}
  fmtarg(std::uint32_t n) : k(kind::unsignedint), number(n) {}
  fmtarg(std::int16_t n) : k(kind::shortint), number(n) {}
  fmtarg(char c) : k(kind::character), number(static_cast<unsigned char>(c)) {}
  // The wider whole numbers (sizes, counts) are taken as 32-bit values too.
  fmtarg(long n) : k(kind::integer), number(n) {}
  fmtarg(long long n) : k(kind::integer), number(n) {}
  fmtarg(unsigned long n) : k(kind::unsignedint), number(static_cast<std::int64_t>(n)) {}
  fmtarg(unsigned long long n) : k(kind::unsignedint), number(static_cast<std::int64_t>(n)) {}
};

// A constant format text together with the call site that uses it.
struct fmtstring {
  std::string_view text;
  callsite where;
  fmtstring(const char* s, const callsite& w = callsite::current()) : text(s), where(w) {}
  fmtstring(std::string_view s, const callsite& w = callsite::current()) : text(s), where(w) {}
};

// The format text with its placeholders filled in order. Raises 1109 for more
// arguments than placeholders, 1140 when memory runs out; the result ends before
// the first placeholder that gets no argument.
std::string formatargs(std::string_view fmt, std::initializer_list<fmtarg> args,
                       const callsite& where);

// The same text written to the console piece by piece as each piece is complete,
// so everything before an error is on the console.
void writefargs(std::string_view fmt, std::initializer_list<fmtarg> args, const callsite& where);

template <class... Args>
std::string format(fmtstring fmt, const Args&... args) {
  return formatargs(fmt.text, {fmtarg(args)...}, fmt.where);
}

template <class... Args>
void writef(fmtstring fmt, const Args&... args) {
  writefargs(fmt.text, {fmtarg(args)...}, fmt.where);
}

}  // namespace vantrel
