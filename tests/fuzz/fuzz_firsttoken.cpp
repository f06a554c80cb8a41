// firsttoken on arbitrary bytes.
//
// Properties: nothing is found exactly when every byte is a blank or line
// space; otherwise the token is the non-empty text right after the skipped
// filler, the rest is everything after the token, and the token has one of
// the three shapes: a name (letter or "_", then letters, digits and "_", as
// long as they go), a number (starting with a digit, made of digits, base
// prefixes, a point, an exponent and its sign), or one other byte.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzzsupport.h"
#include "textio/charclass.h"
#include "textio/process.h"
#include "textio/text.h"

namespace {

using namespace vantrel;

bool isfiller(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::linespace || c == byteclass::blank;
}

bool isnamebyte(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::digit || isletter(b) || b == '_';
}

bool isnumberbyte(unsigned char b) {
  return classof(b) == byteclass::digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F') ||
         b == 'x' || b == 'X' || b == 'o' || b == 'O' || b == '.' || b == '+' || b == '-';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startservices(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::size_t skip = 0;
  while (skip < s.size() && isfiller(static_cast<unsigned char>(s[skip]))) ++skip;

  auto split = firsttoken(s);
  if (skip == s.size()) {
    fuzz::require(!split, "a token in filler only");
    return 0;
  }
  fuzz::require(split.has_value(), "no token although a byte is not filler");
  std::string_view token = split->token, rest = split->rest;
  fuzz::require(!token.empty(), "an empty token");
  fuzz::require(token.data() == s.data() + skip, "the token does not start after the filler");
  fuzz::require(rest.data() == token.data() + token.size() && rest.data() + rest.size() == s.end(),
                "the rest is not everything after the token");

  auto first = static_cast<unsigned char>(token[0]);
  if (classof(first) == byteclass::digit) {
    for (char c : token)
      fuzz::require(isnumberbyte(static_cast<unsigned char>(c)),
                    "a number token with a stray byte");
    bool decimal = token.find_first_not_of("0123456789") == std::string_view::npos;
    fuzz::require(!decimal || rest.empty() ||
                      classof(static_cast<unsigned char>(rest[0])) != byteclass::digit,
                  "a run of digits cut short");
  } else if (isletter(first) || first == '_') {
    for (char c : token)
      fuzz::require(isnamebyte(static_cast<unsigned char>(c)), "a name token with a stray byte");
    fuzz::require(rest.empty() || !isnamebyte(static_cast<unsigned char>(rest[0])),
                  "a name token that stops before the end of the name");
  } else {
    fuzz::require(token.size() == 1, "a token of punctuation longer than one byte");
  }

  // The magic-insert pass reads a token from the part of the page it holds
  // and trusts it once more than three bytes follow it there: a prefix of
  // the text must then give the same token as the whole text.
  std::size_t longest = std::min(s.size(), skip + std::min<std::size_t>(token.size() + 8, 600));
  for (std::size_t keep = skip + 1; keep < longest; ++keep) {
    auto part = firsttoken(s.substr(0, keep));
    fuzz::require(part.has_value(), "no token in a prefix that holds the token's first byte");
    if (part->rest.size() > 3)
      fuzz::require(part->token == token, "a prefix trusted by the magic pass gives another token");
  }
  return 0;
}
