// Text primitives: tokens, splits, searches, joins and blank strings.
// Strings are byte strings; positions are 1-based; "finds nothing" is an
// empty optional, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/charclass.h"
#include "textio/error.h"

namespace vantrel {

struct tokensplit {
  std::string_view token;
  std::string_view rest;  // everything after the token, untouched
};

struct textsplit {
  std::string_view first;
  std::string_view rest;
};

// The first token after leading blanks and line space: a name (letter or "_"
// then letters, digits, "_"), a number, or a single byte. Nothing when s
// holds only blanks and line space.
std::optional<tokensplit> firsttoken(std::string_view s);

// Whether firsttoken finds a token: some byte is neither a blank nor line
// space. It reads no further than that byte.
inline bool hastoken(std::string_view s) {
  for (char c : s) {
    if (!isfillerbyte(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// The unsigned integer numeral at the front of s: decimal digits, or "0x"
// (hex) or "0o" (octal) in either case followed by digits of that base.
// length is how far its bytes go (a prefix counts even without digits after
// it); value saturates at 2^32 once the numeral does not fit in 32 bits.
struct integerscan {
  std::size_t length = 0;
  std::uint64_t value = 0;
  bool hasdigit = false;  // a digit of the base follows the prefix
  bool fits = true;       // the value fits in 32 bits
};
integerscan scaninteger(std::string_view s);

// The UTF-8 byte-order mark, which some editors put at the start of a file.
inline constexpr std::string_view utf8bom = "\xEF\xBB\xBF";

// The length of a byte-order mark at the start of s: 3 when s begins with
// one, else 0.
inline std::size_t bomsize(std::string_view s) {
  return s.starts_with(utf8bom) ? utf8bom.size() : 0;
}

// s without its first byte, when that byte is c; nothing otherwise.
inline std::optional<std::string_view> firstchar(std::string_view s, char c) {
  if (s.empty() || s.front() != c) return std::nullopt;
  return s.substr(1);
}

// The first n bytes and the rest; nothing when n exceeds the length of s.
inline std::optional<textsplit> splitat(std::size_t n, std::string_view s) {
  if (n > s.size()) return std::nullopt;
  return textsplit{s.substr(0, n), s.substr(n)};
}

// 1-based position of the first byte equal to c; nothing when there is none.
inline std::optional<std::size_t> searchchar(std::string_view s, char c) {
  std::size_t i = s.find(c);
  if (i == std::string_view::npos) return std::nullopt;
  return i + 1;
}

// 1-based position of the leftmost occurrence of p in s; nothing when p does
// not occur. An empty p is found at position 1.
std::optional<std::size_t> searchstr(std::string_view s, std::string_view p);

// a immediately followed by b.
std::string concat(std::string_view a, std::string_view b);

// The rest of c after the prefix a; nothing when c does not begin with a.
inline std::optional<std::string_view> concatprefix(std::string_view a, std::string_view c) {
  if (!c.starts_with(a)) return std::nullopt;
  return c.substr(a.size());
}

// c without the suffix b; nothing when c does not end with b.
inline std::optional<std::string_view> concatsuffix(std::string_view b, std::string_view c) {
  if (!c.ends_with(b)) return std::nullopt;
  return c.substr(0, c.size() - b.size());
}

// The length of s in bytes.
std::size_t textlen(std::string_view s);

// Appends n spaces to out; raises 1602 when n exceeds 1073741824, before
// anything is appended.
void appendblanks(std::string& out, std::uint32_t n, const callsite& where = callsite::current());

// A string of n spaces; raises 1602 when n exceeds 1073741824.
std::string textlen(std::uint32_t n, const callsite& where = callsite::current());

}  // namespace vantrel
