#include "textio/text.h"

#include <cstring>
#include <new>

#include "textio/charclass.h"

namespace vantrel {

namespace {

constexpr std::uint32_t maxblanks = 1073741824;

unsigned char byteat(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

bool isdigitat(std::string_view s, std::size_t i) {
  return i < s.size() && classof(byteat(s, i)) == byteclass::digit;
}

bool isupperbyteat(std::string_view s, std::size_t i, char letter) {
  return i < s.size() && toupperbyte(byteat(s, i)) == static_cast<unsigned char>(letter);
}

bool isnamebyte(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::digit || c == byteclass::lower || c == byteclass::upper || b == '_';
}

// Value of one digit in base 16, 8 or 10, or -1 when b is no such digit.
int digitvalue(unsigned char b, int base) {
  int v = -1;
  if (classof(b) == byteclass::digit) {
    v = b - '0';
  } else if (base == 16) {
    unsigned char u = toupperbyte(b);
    if (u >= 'A' && u <= 'F') v = u - 'A' + 10;
  }
  return v < base ? v : -1;
}

// Length of the integer numeral at the front of s (hex and octal with their
// prefix), and whether it has a digit of its base and fits in 32 bits.
struct numeral {
  std::size_t length;
  bool valid;
};

numeral integernumeral(std::string_view s) {
  integerscan n = scaninteger(s);
  return {n.length, n.fits && n.hasdigit};
}

// The real numeral at the front of s: digits, then a fraction after "." or an
// exponent after "e"; a second "." or any other byte ends it unconsumed.
std::size_t realnumeral(std::string_view s) {
  std::size_t i = 0;
  while (isdigitat(s, i)) ++i;
  bool exponent = false;
  if (isupperbyteat(s, i, 'E')) {
    ++i, exponent = true;
  } else if (byteat(s, i) == '.') {
    ++i;
    while (isdigitat(s, i)) ++i;
    if (isupperbyteat(s, i, 'E')) ++i, exponent = true;
  }
  if (exponent) {
    if (byteat(s, i) == '+' || byteat(s, i) == '-') ++i;
    while (isdigitat(s, i)) ++i;
  }
  return i;
}

// A number token at the front of s, which begins with a digit: the integer
// numeral, unless a fraction or exponent follows it or it is not valid.
std::size_t numbertoken(std::string_view s) {
  numeral n = integernumeral(s);
  if (n.valid) {
    std::size_t c = n.length;
    bool realfollows = (byteat(s, c) == '.' || isupperbyteat(s, c, 'E')) &&
                       (isdigitat(s, c + 1) || (byteat(s, c + 1) == '-' && isdigitat(s, c + 2)));
    if (!realfollows) return n.length;
  }
  return realnumeral(s);
}

// The leftmost occurrence of p in s, 1-based, found by looking only for p's
// byte at k and comparing p wherever that byte stands.
std::optional<std::size_t> anchoredsearch(std::string_view s, std::string_view p, std::size_t k) {
  if (p.size() > s.size()) return std::nullopt;
  const char anchor = p[k];
  // The anchor of an occurrence stands between k and the last start plus k.
  const char* from = s.data() + k;
  const char* last = s.data() + (s.size() - p.size()) + k;
  while (from <= last) {
    auto hit = static_cast<const char*>(
        std::memchr(from, anchor, static_cast<std::size_t>(last - from) + 1));
    if (!hit) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(hit - s.data()) - k;
    // The ends first: most hits fail there without a call.
    if (s[start] == p.front() && s[start + p.size() - 1] == p.back() &&
        std::memcmp(s.data() + start, p.data(), p.size()) == 0)
      return start + 1;
    from = hit + 1;
  }
  return std::nullopt;
}

}  // namespace

integerscan scaninteger(std::string_view s) {
  int base = 10;
  std::size_t i = 0;
  if (byteat(s, 0) == '0' && isupperbyteat(s, 1, 'X')) {
    base = 16, i = 2;
  } else if (byteat(s, 0) == '0' && isupperbyteat(s, 1, 'O')) {
    base = 8, i = 2;
  }
  integerscan n;
  std::size_t first = i;
  for (; i < s.size(); ++i) {
    int d = digitvalue(byteat(s, i), base);
    if (d < 0) break;
    n.value = n.value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (n.value > 0xFFFFFFFFu) n.fits = false, n.value = 0xFFFFFFFFu + 1ull;
  }
  n.length = i;
  n.hasdigit = i > first;
  return n;
}

std::optional<tokensplit> firsttoken(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    if (!isfillerbyte(byteat(s, start))) break;
    ++start;
  }
  if (start == s.size()) return std::nullopt;
  std::string_view from = s.substr(start);
  unsigned char b = byteat(from, 0);
  std::size_t length = 1;
  if (classof(b) == byteclass::digit) {
    length = numbertoken(from);
  } else if (isletter(b) || b == '_') {
    while (length < from.size() && isnamebyte(byteat(from, length))) ++length;
  }
  return tokensplit{from.substr(0, length), from.substr(length)};
}

std::optional<std::size_t> searchstr(std::string_view s, std::string_view p) {
  // A plain search stops at every byte like p's first one, and a page is full
  // of letters (an id text's "i"). In a long text, p's first sign (such as
  // the "=" of an id text) is looked for instead, which is rare in pages
  // (site 10000: 0.58 s with it, 0.63 s without).
  constexpr std::size_t longtext = 256;
  if (p.size() >= 2 && s.size() >= longtext) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      auto c = classof(byteat(p, k));
      if (c == byteclass::punctuation || c == byteclass::other) return anchoredsearch(s, p, k);
    }
  }
  std::size_t i = s.find(p);
  if (i == std::string_view::npos) return std::nullopt;
  return i + 1;
}

std::string concat(std::string_view a, std::string_view b) {
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

std::size_t textlen(std::string_view s) { return s.size(); }

void appendblanks(std::string& out, std::uint32_t n, const callsite& where) {
  if (n > maxblanks) raise(errnum::toomanyblanks, where);
  try {
    out.append(n, ' ');
  } catch (const std::bad_alloc&) {
    raise(errnum::outofmemory, where);
  }
}

std::string textlen(std::uint32_t n, const callsite& where) {
  if (n > maxblanks) raise(errnum::toomanyblanks, where);
  try {
    return std::string(n, ' ');
  } catch (const std::bad_alloc&) {
    raise(errnum::outofmemory, where);
  }
}

}  // namespace vantrel
